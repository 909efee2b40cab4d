"""Bridge benchmark: page-to-native echo calls over both transports of the bridge, side by
side in one run with two bare WebKitGTK programs as floors: a plain echo, and one that
does the same work on the wire as the bridge (its fixed forms, nothing else).

Targets, all alive for the whole run and measured in interleaved rounds:
  floor scheme     bare_echo, fetch POST on its "echo" URL scheme (same-origin page)
  floor message    bare_echo, script message answered by an evaluated callback script
  same scheme      bare_bridge on the hosted page (loopback HTTPS server): cross-origin POST
                   on its "ipc" scheme with the three Wendro-* headers, JSON body
  same message     bare_bridge, the call's JSON text as a script message, answered by
                   evaluating runCallback(<id>, <value>) against a minimal registry
  kestrow scheme   kestrow-rms-e2e on the hosted page (loopback HTTPS server): POST requests
                   on the "ipc" scheme, through invoke('e2e_echo', {value})
  kestrow message  kestrow-rms-e2e on the built-in offline page, whose CSP forbids the
                   scheme: script messages, through the same invoke

Each kestrow instance gets a private D-Bus session bus, so that the single-instance
plug-in lets both run at once.

Measured in the page (performance.now ticks in whole milliseconds here, so every time is
taken over a batch):
  seq   SEQ_CALLS sequential round trips of a small value: calls per second; per-call
        latency p50/p99 over batches of BATCH calls (each batch's time / BATCH)
  conc  CONCURRENT calls started at once, time until all have answered
  big   one round trip of a 10 MiB string (10 MiB up, 10 MiB down)

usage: python3 bridge_bench.py BUILD_DIR [ROUNDS]  (needs a display; run.sh provides one)
       env BRIDGE_BENCH_ONLY=floor,same,kestrow  picks targets by prefix
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_common import Floor, PrivateBus, e2e_environment, import_harness, pct, run_rounds, \
    start_kestrow, tear_down  # noqa: E402

SEQ_CALLS = 3000
BATCH = 10
CONCURRENT = 1000
BIG = 10 * 1024 * 1024
WARM_CALLS = 300

# Page-side steps; `call` is defined by each target's prefix.
SEQ_JS = """
const n = %d, batch = %d;
const batches = [];
const t0 = performance.now();
for (let i = 0; i < n; i += batch) {
  const b0 = performance.now();
  for (let j = 0; j < batch; j++) {
    const v = await call('ping ' + (i + j));
    if (v !== 'ping ' + (i + j)) throw new Error('bad echo: ' + JSON.stringify(v));
  }
  batches.push(performance.now() - b0);
}
return {total: performance.now() - t0, n, batches};
""" % (SEQ_CALLS, BATCH)

CONC_JS = """
const n = %d;
const t0 = performance.now();
const out = await Promise.all(Array.from({length: n}, (_, i) => call({i, s: 'concurrent'})));
const total = performance.now() - t0;
for (let i = 0; i < n; i++) if (out[i].i !== i) throw new Error('bad echo at ' + i);
return {total, n};
""" % CONCURRENT

BIG_JS = """
const value = 'x'.repeat(%d);
const t0 = performance.now();
const back = await call(value);
const total = performance.now() - t0;
if (back.length !== value.length) throw new Error('bad length ' + back.length);
return {total};
""" % BIG

WARM_JS = """
for (let i = 0; i < %d; i++) await call('warm ' + i);
return true;
""" % WARM_CALLS

KESTROW_CALL = ("const call = (value) => window.__WENDRO_INTERNALS__.invoke('e2e_echo', "
                "{value});\n")


class Target:
    def __init__(self, name, runner, prefix):
        self.name, self.runner, self.prefix = name, runner, prefix

    def run(self, js):
        return self.runner.eval(self.prefix + js)

    def round(self):
        return {"seq": self.run(SEQ_JS), "conc": self.run(CONC_JS)["total"],
                "big": self.run(BIG_JS)["total"]}


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    only = os.environ.get("BRIDGE_BENCH_ONLY", "floor,same,kestrow").split(",")
    e2e = e2e_environment(build)
    harness = import_harness()

    targets, cleanup = [], []
    wanted = lambda prefix: any(o.startswith(prefix) for o in only)
    try:
        offline = None
        if wanted("kestrow"):
            buses = [PrivateBus(), PrivateBus()]
            cleanup.extend(b.stop for b in buses)
            # First the instance for script messages: with no hosted server yet, its window
            # ends on the built-in offline page.
            offline = start_kestrow(harness, e2e, cleanup, "wendro://localhost/offline.html",
                                    env={"DBUS_SESSION_BUS_ADDRESS": buses[0].address})
        if wanted("kestrow") or wanted("same"):
            server = harness.HostedServer().start()
            cleanup.append(server.stop)
        if wanted("floor"):
            floor = Floor(os.path.join(build, "bench/bridge/bare_echo"))
            cleanup.append(floor.stop)
            targets.append(Target("floor scheme", floor, "const call = window.echoScheme;\n"))
            targets.append(Target("floor message", floor, "const call = window.echoMessage;\n"))
        if wanted("same"):
            same = Floor(os.path.join(build, "bench/bridge/bare_bridge"), harness.HOSTED + "/login",
                         os.environ["KESTROW_E2E_CERT"])
            cleanup.append(same.stop)
            targets.append(Target("same scheme", same, "const call = window.floorScheme;\n"))
            targets.append(Target("same message", same, "const call = window.floorMessage;\n"))
        if wanted("kestrow"):
            hosted = start_kestrow(harness, e2e, cleanup, harness.HOSTED + "/login",
                                   env={"DBUS_SESSION_BUS_ADDRESS": buses[1].address})
            targets.append(Target("kestrow scheme", hosted, KESTROW_CALL))
            targets.append(Target("kestrow message", offline, KESTROW_CALL))

        for t in targets:
            t.run(WARM_JS)
        by_round = run_rounds(rounds, {t.name: t.round for t in targets})
    finally:
        tear_down(cleanup)

    samples = {name: {kind: [r[kind] for r in rs] for kind in ("seq", "conc", "big")}
               for name, rs in by_round.items()}
    summary = {}
    for name, t in samples.items():
        seq = t["seq"]
        rps = statistics.median(s["n"] / s["total"] * 1000 for s in seq)
        lat = [b / BATCH for s in seq for b in s["batches"]]
        summary[name] = {
            "rps": rps, "p50": pct(lat, 50), "p99": pct(lat, 99),
            "conc": statistics.median(t["conc"]),
            "big": statistics.median(t["big"]),
        }
    print(f"rounds: {rounds}; sequential calls per round: {SEQ_CALLS}; latency over batches "
          f"of {BATCH}; concurrent calls: {CONCURRENT}; big payload: {BIG} bytes each way")
    print(f"{'target':<16} {'calls/s':>9} {'p50 ms':>8} {'p99 ms':>8} "
          f"{'1000 conc ms':>13} {'10 MiB rt ms':>13}")
    for name, s in summary.items():
        print(f"{name:<16} {s['rps']:>9.0f} {s['p50']:>8.3f} {s['p99']:>8.3f} "
              f"{s['conc']:>13.1f} {s['big']:>13.1f}")
    for transport in ("scheme", "message"):
        k = summary.get(f"kestrow {transport}")
        for floor in ("floor", "same"):
            f = summary.get(f"{floor} {transport}")
            if k and f:
                print(f"{transport} vs {floor}: kestrow/{floor} calls/s {k['rps'] / f['rps']:.2f}; "
                      f"p50 {k['p50'] / f['p50']:.2f}x; p99 {k['p99'] / f['p99']:.2f}x; "
                      f"1000 concurrent {k['conc'] / f['conc']:.2f}x; "
                      f"10 MiB {k['big'] / f['big']:.2f}x")
    raw = {name: {"rps": [round(s["n"] / s["total"] * 1000) for s in t["seq"]],
                  "conc_ms": t["conc"], "big_ms": t["big"]} for name, t in samples.items()}
    print("per round: " + json.dumps(raw))


if __name__ == "__main__":
    main()
