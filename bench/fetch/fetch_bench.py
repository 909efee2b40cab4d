"""Fetch benchmark: one 10 MiB body from a loopback HTTPS server into the page, side by side
in one run, interleaved round by round:
  floor    bare_fetch, a bare WebKitGTK page of that server: its own fetch() (WebKit's
           network process), body read with arrayBuffer()
  kestrow  kestrow-rms-e2e on the hosted page: window.__WENDRO__.http.fetch() through the
           http plug-in (libcurl, streamed to the page in pieces), body read with arrayBuffer()
  kestrow stream  the same, the body read piece by piece from response.body
  kestrow pieces  the same, read with the standard Response.prototype.arrayBuffer, which
           pulls the body piece by piece and joins the pieces in the page (what
           arrayBuffer() did before it asked the shell for the whole body at once)
Times are taken in the page, from the call until the last byte is in the page.

usage: python3 fetch_bench.py BUILD_DIR [ROUNDS]  (needs a display; run.sh provides one)
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_common import Floor, e2e_environment, import_harness, run_rounds, start_kestrow, \
    tear_down  # noqa: E402

SIZE = 10 * 1024 * 1024

BODY_JS = """
const t0 = performance.now();
const res = await %s('%s');
const bytes = await %s;
const total = performance.now() - t0;
if (bytes.byteLength !== %d) throw new Error('got ' + bytes.byteLength);
return {total};
"""

STREAM_JS = """
const t0 = performance.now();
const res = await window.__WENDRO__.http.fetch('%s');
const reader = res.body.getReader();
let got = 0, pieces = 0;
for (;;) { const {done, value} = await reader.read(); if (done) break; got += value.byteLength; pieces++; }
const total = performance.now() - t0;
if (got !== %d) throw new Error('got ' + got);
return {total, pieces};
"""


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    e2e = e2e_environment(build)
    fetch_port = int(os.environ["KESTROW_E2E_PORT"]) + 1
    os.environ.setdefault("KESTROW_E2E_FETCH_PORT", str(fetch_port))
    harness = import_harness()

    body = bytes(range(256)) * (SIZE // 256)
    server = harness.HostedServer(port=fetch_port)
    server.route("/page", "<!doctype html><html><body><p>floor</p></body></html>")
    server.route("/big10", body, ctype="application/octet-stream")
    hosted = harness.HostedServer()
    cleanup = []
    pieces = []
    try:
        server.start()
        cleanup.append(server.stop)
        hosted.start()
        cleanup.append(hosted.stop)
        floor = Floor(os.path.join(build, "bench/fetch/bare_fetch"),
                      f"https://localhost:{fetch_port}/page", os.environ["KESTROW_E2E_CERT"])
        cleanup.append(floor.stop)
        program = start_kestrow(
            harness, e2e, cleanup, harness.HOSTED + "/login",
            env={"KESTROW_E2E_CONNECT_TO": f"localhost:443:localhost:{fetch_port}"})

        def stream_run():
            result = program.eval(STREAM_JS % ("https://localhost/big10", SIZE))
            pieces.append(result["pieces"])
            return result["total"]

        targets = {
            "floor": lambda: floor.eval(
                BODY_JS % ("fetch", "/big10", "res.arrayBuffer()", SIZE))["total"],
            "kestrow": lambda: program.eval(
                BODY_JS % ("window.__WENDRO__.http.fetch", "https://localhost/big10",
                           "res.arrayBuffer()", SIZE))["total"],
            "kestrow stream": stream_run,
            "kestrow pieces": lambda: program.eval(
                BODY_JS % ("window.__WENDRO__.http.fetch", "https://localhost/big10",
                           "Response.prototype.arrayBuffer.call(res)", SIZE))["total"],
        }
        for run in targets.values():  # warm up
            run()
        samples = run_rounds(rounds, targets)
    finally:
        tear_down(cleanup)

    medians = {name: statistics.median(values) for name, values in samples.items()}
    print(f"rounds: {rounds}; body: {SIZE} bytes from a loopback HTTPS server")
    print(f"{'target':<16} {'median ms':>10} {'MiB/s':>8}")
    for name, m in medians.items():
        print(f"{name:<16} {m:>10.1f} {SIZE / (1 << 20) / (m / 1000):>8.0f}")
    for name in ("kestrow", "kestrow stream", "kestrow pieces"):
        print(f"{name}/floor: {medians[name] / medians['floor']:.2f}x the floor's time")
    print(f"pieces per streamed body (median): {statistics.median(pieces):.0f}")
    print("per round: " + json.dumps({n: [round(v, 1) for v in s] for n, s in samples.items()}))


if __name__ == "__main__":
    main()
