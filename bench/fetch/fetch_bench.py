"""Fetch benchmark: one 10 MiB body from a loopback HTTPS server into the page, side by side
in one run, interleaved round by round:
  floor    bare_fetch, a bare WebKitGTK page of that server: its own fetch() (WebKit's
           network process), body read with arrayBuffer()
  kestrow  kestrow-rms-e2e on the hosted page: window.__WENDRO__.http.fetch() through the
           http plug-in (libcurl, streamed to the page in pieces), body read with arrayBuffer()
  kestrow stream  the same, the body read piece by piece from response.body
Times are taken in the page, from the call until the last byte is in the page.

usage: python3 fetch_bench.py BUILD_DIR [ROUNDS]  (needs a display; run.sh provides one)
"""
import json
import os
import re
import statistics
import subprocess
import sys

SIZE = 10 * 1024 * 1024

BODY_JS = """
const t0 = performance.now();
const res = await %s('%s');
const bytes = await res.arrayBuffer();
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


def hosted_port(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        m = re.search(r"^KESTROW_E2E_HOSTED_HOST:STRING=.*:(\d+)$", f.read(), re.M)
    return m.group(1) if m else "48443"


class Floor:
    def __init__(self, program, url, cert):
        self.proc = subprocess.Popen([program, url, cert], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=dict(os.environ, NO_AT_BRIDGE="1"))
        line = self.proc.stdout.readline()
        if line.strip() != b"ready":
            raise RuntimeError(f"bare_fetch did not start: {line!r}")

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
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    e2e = os.path.join(build, "tests/e2e")
    cert = os.path.join(e2e, "hosted-cert.pem")
    os.environ.setdefault("KESTROW_E2E_CERT", cert)
    os.environ.setdefault("KESTROW_E2E_KEY", os.path.join(e2e, "hosted-key.pem"))
    os.environ.setdefault("KESTROW_E2E_PORT", hosted_port(build))
    fetch_port = int(os.environ["KESTROW_E2E_PORT"]) + 1
    os.environ.setdefault("KESTROW_E2E_FETCH_PORT", str(fetch_port))
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    sys.path.insert(0, os.path.join(root, "tests/e2e"))
    import harness  # after the environment above: it reads it when imported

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
                      f"https://localhost:{fetch_port}/page", cert)
        cleanup.append(floor.stop)
        program = harness.Program(os.path.join(e2e, "kestrow-rms-e2e"),
                                  env={"KESTROW_E2E_CONNECT_TO": f"localhost:443:localhost:{fetch_port}"})
        program.start()
        cleanup.append(program.stop)
        program.wait_for_uri(harness.HOSTED + "/login", timeout=20)
        program.wait_ready()

        targets = {
            "floor": lambda: floor.eval(BODY_JS % ("fetch", "/big10", SIZE))["total"],
            "kestrow": lambda: program.eval(
                BODY_JS % ("window.__WENDRO__.http.fetch", "https://localhost/big10", SIZE))["total"],
            "kestrow stream": lambda: stream_run(),
        }

        def stream_run():
            result = program.eval(STREAM_JS % ("https://localhost/big10", SIZE))
            pieces.append(result["pieces"])
            return result["total"]
        for run in targets.values():  # warm up
            run()
        samples = {name: [] for name in targets}
        for r in range(rounds):
            for name, run in targets.items():
                samples[name].append(run())
            print(f"round {r + 1}/{rounds} done", file=sys.stderr, flush=True)
    finally:
        for stop in reversed(cleanup):
            try:
                stop()
            except Exception as e:
                print(f"teardown: {e}", file=sys.stderr)

    medians = {name: statistics.median(values) for name, values in samples.items()}
    print(f"rounds: {rounds}; body: {SIZE} bytes from a loopback HTTPS server")
    print(f"{'target':<16} {'median ms':>10} {'MiB/s':>8}")
    for name, m in medians.items():
        print(f"{name:<16} {m:>10.1f} {SIZE / (1 << 20) / (m / 1000):>8.0f}")
    for name in ("kestrow", "kestrow stream"):
        print(f"{name}/floor: {medians[name] / medians['floor']:.2f}x the floor's time")
    print(f"pieces per streamed body (median): {statistics.median(pieces):.0f}")
    print("per round: " + json.dumps({n: [round(v, 1) for v in s] for n, s in samples.items()}))


if __name__ == "__main__":
    main()
