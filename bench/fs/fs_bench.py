"""File-system benchmark: a 10 MiB file read into the page and written from it, side by side
in one run, interleaved round by round:
  floor    bare_files, a bare WebKitGTK page whose own URL scheme reads the file from disk
           into memory and answers it (read), or takes the POST body and writes it (write)
  kestrow  kestrow-rms-e2e on the hosted page: window.__WENDRO__.fs.readFile() and
           writeFile() of a file in the application data directory, through the bridge's
           "ipc" scheme and the fs plug-in (scope test, open, read or write)
Times are taken in the page, from the call until the bytes are in the page (read) or the
call has answered (write). The same bytes move in both: 10 MiB of a fixed pattern.

usage: python3 fs_bench.py BUILD_DIR [ROUNDS]  (needs a display; run.sh provides one)
"""
import json
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_common import Floor, e2e_environment, import_harness, run_rounds, start_kestrow, \
    tear_down  # noqa: E402

SIZE = 10 * 1024 * 1024
IDENTIFIER = "com.orlenhaske.kestrowrms"

MAKE_JS = """
if (!window.__bytes) {
  window.__bytes = new Uint8Array(%d);
  for (let i = 0; i < window.__bytes.length; i++) window.__bytes[i] = (i * 31) & 255;
}
return true;
""" % SIZE

READ_JS = """
const t0 = performance.now();
const bytes = await %s;
const total = performance.now() - t0;
const view = new Uint8Array(bytes);
if (view.byteLength !== %d || view[12345] !== ((12345 * 31) & 255)) throw new Error('bad read');
return total;
"""

WRITE_JS = """
const t0 = performance.now();
await %s;
return performance.now() - t0;
"""

KESTROW_READ = "window.__WENDRO__.fs.readFile('bench.bin', {baseDir: 14})"
KESTROW_WRITE = "window.__WENDRO__.fs.writeFile('bench.bin', window.__bytes, {baseDir: 14})"
FLOOR_READ = "window.readBare()"
FLOOR_WRITE = "window.writeBare(window.__bytes)"


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    e2e = e2e_environment(build)
    harness = import_harness()

    cleanup = []
    try:
        scratch = tempfile.mkdtemp(prefix="fs-bench-")
        floor_file = os.path.join(scratch, "bench.bin")
        with open(floor_file, "wb") as f:
            f.write(bytes((i * 31) & 255 for i in range(SIZE)))
        floor = Floor(os.path.join(build, "bench/fs/bare_files"), floor_file)
        cleanup.append(floor.stop)
        server = harness.HostedServer().start()
        cleanup.append(server.stop)
        program = start_kestrow(harness, e2e, cleanup, harness.HOSTED + "/login")
        app_dir = os.path.join(program.dir, "data", IDENTIFIER)
        os.makedirs(app_dir, exist_ok=True)
        for runner in (floor, program):
            runner.eval(MAKE_JS)
        program.eval(WRITE_JS % KESTROW_WRITE)  # the file to read, and a warm-up
        floor.eval(WRITE_JS % FLOOR_WRITE)
        for runner, read in ((floor, FLOOR_READ), (program, KESTROW_READ)):
            runner.eval(READ_JS % (read, SIZE))
        samples = run_rounds(rounds, {
            "floor read": lambda: floor.eval(READ_JS % (FLOOR_READ, SIZE)),
            "kestrow read": lambda: program.eval(READ_JS % (KESTROW_READ, SIZE)),
            "floor write": lambda: floor.eval(WRITE_JS % FLOOR_WRITE),
            "kestrow write": lambda: program.eval(WRITE_JS % KESTROW_WRITE),
        })
        if os.path.getsize(os.path.join(app_dir, "bench.bin")) != SIZE:
            raise RuntimeError("the written file has the wrong size")
    finally:
        tear_down(cleanup)

    medians = {k: statistics.median(v) for k, v in samples.items()}
    print(f"rounds: {rounds}; {SIZE} bytes each way; medians in ms")
    for k, v in medians.items():
        print(f"{k:<14} {v:>9.1f}")
    for op in ("read", "write"):
        print(f"{op}: kestrow/floor {medians['kestrow ' + op] / medians['floor ' + op]:.2f}x")
    print("per round: " + json.dumps({k: [round(x, 1) for x in v] for k, v in samples.items()}))


if __name__ == "__main__":
    main()
