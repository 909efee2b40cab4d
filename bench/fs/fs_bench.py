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
import re
import statistics
import subprocess
import sys
import tempfile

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


def hosted_port(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        m = re.search(r"^KESTROW_E2E_HOSTED_HOST:STRING=.*:(\d+)$", f.read(), re.M)
    return m.group(1) if m else "48443"


class Floor:
    def __init__(self, program, path):
        self.proc = subprocess.Popen([program, path], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=dict(os.environ, NO_AT_BRIDGE="1"))
        line = self.proc.stdout.readline()
        if line.strip() != b"ready":
            raise RuntimeError(f"bare_files did not start: {line!r}")

    def eval(self, body):
        self.proc.stdin.write((json.dumps(body) + "\n").encode())
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        if not answer["ok"]:
            raise RuntimeError(answer["error"])
        return answer["value"]

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    e2e = os.path.join(build, "tests/e2e")
    os.environ.setdefault("KESTROW_E2E_CERT", os.path.join(e2e, "hosted-cert.pem"))
    os.environ.setdefault("KESTROW_E2E_KEY", os.path.join(e2e, "hosted-key.pem"))
    os.environ.setdefault("KESTROW_E2E_PORT", hosted_port(build))
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    sys.path.insert(0, os.path.join(root, "tests/e2e"))
    import harness  # after the environment above: it reads it when imported

    cleanup = []
    samples = {k: [] for k in ("floor read", "kestrow read", "floor write", "kestrow write")}
    try:
        scratch = tempfile.mkdtemp(prefix="fs-bench-")
        floor_file = os.path.join(scratch, "bench.bin")
        with open(floor_file, "wb") as f:
            f.write(bytes((i * 31) & 255 for i in range(SIZE)))
        floor = Floor(os.path.join(build, "bench/fs/bare_files"), floor_file)
        cleanup.append(floor.stop)
        server = harness.HostedServer().start()
        cleanup.append(server.stop)
        program = harness.Program(os.path.join(e2e, "kestrow-rms-e2e"))
        program.start()
        cleanup.append(program.stop)
        program.wait_for_uri(harness.HOSTED + "/login", timeout=20)
        program.wait_ready()
        app_dir = os.path.join(program.dir, "data", IDENTIFIER)
        os.makedirs(app_dir, exist_ok=True)
        for runner in (floor, program):
            runner.eval(MAKE_JS)
        program.eval(WRITE_JS % KESTROW_WRITE)  # the file to read, and a warm-up
        floor.eval(WRITE_JS % FLOOR_WRITE)
        for runner, read in ((floor, FLOOR_READ), (program, KESTROW_READ)):
            runner.eval(READ_JS % (read, SIZE))
        for r in range(rounds):
            samples["floor read"].append(floor.eval(READ_JS % (FLOOR_READ, SIZE)))
            samples["kestrow read"].append(program.eval(READ_JS % (KESTROW_READ, SIZE)))
            samples["floor write"].append(floor.eval(WRITE_JS % FLOOR_WRITE))
            samples["kestrow write"].append(program.eval(WRITE_JS % KESTROW_WRITE))
            print(f"round {r + 1}/{rounds} done", file=sys.stderr, flush=True)
        if os.path.getsize(os.path.join(app_dir, "bench.bin")) != SIZE:
            raise RuntimeError("the written file has the wrong size")
    finally:
        for stop in reversed(cleanup):
            try:
                stop()
            except Exception as e:  # keep tearing down the rest
                print(f"teardown: {e}", file=sys.stderr)

    medians = {k: statistics.median(v) for k, v in samples.items()}
    print(f"rounds: {rounds}; {SIZE} bytes each way; medians in ms")
    for k, v in medians.items():
        print(f"{k:<14} {v:>9.1f}")
    for op in ("read", "write"):
        print(f"{op}: kestrow/floor {medians['kestrow ' + op] / medians['floor ' + op]:.2f}x")
    print("per round: " + json.dumps({k: [round(x, 1) for x in v] for k, v in samples.items()}))


if __name__ == "__main__":
    main()
