"""Bridge benchmark: page-to-native echo calls over both transports of the bridge, side by
side in one run with two bare WebKitGTK programs as floors: a plain echo, and one that
does the same work on the wire as the bridge (its fixed forms, nothing else).

Targets, each a program of its own, measured in interleaved rounds; the rounds run in sets,
and each set starts all programs anew (one start of a program can run 5-10% faster or
slower than the next, for all its rounds):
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
        latency p50/p99 over batches of BATCH calls (each batch's time / BATCH). The calls
        of a round are made in SLICES slices that alternate between the targets.
  conc  CONCURRENT calls started at once, time until all have answered (CONC_TIMES times
        per round, interleaved like the slices)
  big   one round trip of a 10 MiB string, 10 MiB up and 10 MiB down (BIG_TIMES per round)

usage: python3 bridge_bench.py BUILD_DIR [ROUNDS]  (needs a display; run.sh provides one)
       env BRIDGE_BENCH_ONLY=floor,same,kestrow  picks targets by prefix
       env BRIDGE_BENCH_SETS=N  N sets of programs (a divisor of ROUNDS; default: ROUNDS)
       env BRIDGE_BENCH_BEFORE=OTHER_BUILD_DIR  adds the targets "before scheme" and "before
           message": the same two kestrow targets run from another build (an earlier
           commit), so that a change is measured before and after in one run
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_common import Floor, PrivateBus, e2e_environment, import_harness, pct, \
    start_kestrow, tear_down, turn_orders  # noqa: E402

SEQ_CALLS = 3000
SLICES = 15  # a round's sequential calls per target, in slices interleaved across targets
CONC_TIMES = 24  # concurrent bursts per target and round
BIG_TIMES = 3  # 10 MiB round trips per target and round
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
""" % (SEQ_CALLS // SLICES, BATCH)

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


def interleaved_rounds(rounds, targets, steps, turns):
    """Runs each step (JS, times per round) for every target, round after round; a step's
    times in a round alternate between the targets, each time in the next of the orders of
    turn_orders (counted per step), so that every target runs in every place, and right
    after every other target, equally often. A burst of load on the machine (one round of
    3,000 calls varied by 10-25% here when each target made all its calls at once) then
    falls on every target alike. `turns` counts each step's turns (from 0), across calls, so
    that sets of rounds on programs started anew go on through the orders where the last set
    stopped. Answers results[step][target] = one list of results per round."""
    results = {js: {t.name: [] for t in targets} for js, _ in steps}
    orders = turn_orders(len(targets))
    for r in range(rounds):
        for js, times in steps:
            for name in results[js]:
                results[js][name].append([])
            for _ in range(times):
                order = orders[turns.get(js, 0) % len(orders)]
                turns[js] = turns.get(js, 0) + 1
                for i in order:
                    t = targets[i]
                    results[js][t.name][-1].append(t.run(js))
        print(f"round {r + 1}/{rounds} done", file=sys.stderr, flush=True)
    return results


def start_targets(build, e2e, harness, only, cleanup, before_e2e=None):
    """Starts the programs of the targets named in `only` (by prefix), adds their stops to
    `cleanup`, and answers the targets, warmed up. `before_e2e`: the end-to-end folder of
    another build, for the "before" targets."""
    targets = []
    wanted = lambda prefix: any(o.startswith(prefix) for o in only)
    programs = {}  # prefix -> end-to-end folder
    if wanted("kestrow"):
        programs["kestrow"] = e2e
    if before_e2e and wanted("before"):
        programs["before"] = before_e2e
    offline, buses = {}, {}
    for prefix, folder in programs.items():
        buses[prefix] = [PrivateBus(), PrivateBus()]
        cleanup.extend(b.stop for b in buses[prefix])
        # First the instances for script messages: with no hosted server yet, their windows
        # end on the built-in offline page.
        offline[prefix] = start_kestrow(harness, folder, cleanup,
                                        "wendro://localhost/offline.html",
                                        env={"DBUS_SESSION_BUS_ADDRESS": buses[prefix][0].address})
    if programs or wanted("same"):
        server = harness.HostedServer().start()
        cleanup.append(server.stop)
    # Every target has a program of its own, as the two kestrow targets do: a target
    # that shares its processes with the one before it finds their code and caches warm.
    def floor(*args):
        f = Floor(*args)
        cleanup.append(f.stop)
        return f
    if wanted("floor"):
        echo = os.path.join(build, "bench/bridge/bare_echo")
        targets.append(Target("floor scheme", floor(echo), "const call = window.echoScheme;\n"))
        targets.append(Target("floor message", floor(echo),
                              "const call = window.echoMessage;\n"))
    if wanted("same"):
        same = (os.path.join(build, "bench/bridge/bare_bridge"), harness.HOSTED + "/login",
                os.environ["KESTROW_E2E_CERT"])
        targets.append(Target("same scheme", floor(*same), "const call = window.floorScheme;\n"))
        targets.append(Target("same message", floor(*same),
                              "const call = window.floorMessage;\n"))
    for prefix, folder in programs.items():
        hosted = start_kestrow(harness, folder, cleanup, harness.HOSTED + "/login",
                               env={"DBUS_SESSION_BUS_ADDRESS": buses[prefix][1].address})
        targets.append(Target(prefix + " scheme", hosted, KESTROW_CALL))
        targets.append(Target(prefix + " message", offline[prefix], KESTROW_CALL))
    for t in targets:
        t.run(WARM_JS)
    return targets


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    sets = int(os.environ.get("BRIDGE_BENCH_SETS", "0")) or rounds
    if rounds % sets:
        sys.exit(f"rounds ({rounds}) must be a multiple of BRIDGE_BENCH_SETS ({sets})")
    before = os.environ.get("BRIDGE_BENCH_BEFORE")
    before_e2e = os.path.join(os.path.abspath(before), "tests/e2e") if before else None
    only = os.environ.get("BRIDGE_BENCH_ONLY",
                          "floor,same,kestrow" + (",before" if before else "")).split(",")
    e2e = e2e_environment(build)
    harness = import_harness()
    steps = [(SEQ_JS, SLICES), (CONC_JS, CONC_TIMES), (BIG_JS, BIG_TIMES)]

    # Each set of rounds runs on programs started anew: one started program can run all its
    # rounds 5-10% faster or slower than another started the same way (the same page code,
    # in programs started side by side, differed by that much from one start to the next),
    # and a run that started each program once carried that luck in every figure.
    runs = {js: {} for js, _ in steps}
    turns = {}
    per_set = []
    for s in range(sets):
        cleanup = []
        try:
            targets = start_targets(build, e2e, harness, only, cleanup, before_e2e)
            part = interleaved_rounds(rounds // sets, targets, steps, turns)
        finally:
            tear_down(cleanup)
        for js, _ in steps:
            for name, results in part[js].items():
                runs[js].setdefault(name, []).extend(results)
        per_set.append({name: statistics.median(v for r in rs for v in (c["total"] for c in r))
                        for name, rs in part[CONC_JS].items()})
        print(f"set {s + 1}/{sets} done", file=sys.stderr, flush=True)

    samples = {}
    for name in runs[SEQ_JS]:
        # A round's sequential rate: all its slices' calls over all their time.
        seq = [{"n": sum(s["n"] for s in r), "total": sum(s["total"] for s in r),
                "batches": [b for s in r for b in s["batches"]]} for r in runs[SEQ_JS][name]]
        samples[name] = {"seq": seq,
                         "conc": [[c["total"] for c in r] for r in runs[CONC_JS][name]],
                         "big": [[b["total"] for b in r] for r in runs[BIG_JS][name]]}
    summary = {}
    for name, t in samples.items():
        seq = t["seq"]
        rps = statistics.median(s["n"] / s["total"] * 1000 for s in seq)
        lat = [b / BATCH for s in seq for b in s["batches"]]
        summary[name] = {
            "rps": rps, "p50": pct(lat, 50), "p99": pct(lat, 99),
            "conc": statistics.median(v for r in t["conc"] for v in r),
            "big": statistics.median(v for r in t["big"] for v in r),
        }
    print(f"sets of programs: {sets}; rounds: {rounds}; sequential calls per round: {SEQ_CALLS} in {SLICES} interleaved "
          f"slices; latency over batches of {BATCH}; concurrent calls: {CONCURRENT} "
          f"({CONC_TIMES} per round); big payload: {BIG} bytes each way ({BIG_TIMES} per round)")
    print(f"{'target':<16} {'calls/s':>9} {'p50 ms':>8} {'p99 ms':>8} "
          f"{'1000 conc ms':>13} {'10 MiB rt ms':>13}")
    for name, s in summary.items():
        print(f"{name:<16} {s['rps']:>9.0f} {s['p50']:>8.3f} {s['p99']:>8.3f} "
              f"{s['conc']:>13.1f} {s['big']:>13.1f}")
    for program in ("kestrow", "before"):
        for transport in ("scheme", "message"):
            k = summary.get(f"{program} {transport}")
            for floor in ("floor", "same"):
                f = summary.get(f"{floor} {transport}")
                if k and f:
                    print(f"{transport} vs {floor}: {program}/{floor} "
                          f"calls/s {k['rps'] / f['rps']:.2f}; "
                          f"p50 {k['p50'] / f['p50']:.2f}x; p99 {k['p99'] / f['p99']:.2f}x; "
                          f"1000 concurrent {k['conc'] / f['conc']:.2f}x; "
                          f"10 MiB {k['big'] / f['big']:.2f}x")
    for program in ("kestrow", "before"):
        for transport in ("scheme", "message"):
            k, f = f"{program} {transport}", f"same {transport}"
            if k in per_set[0] and f in per_set[0]:
                ratios = " ".join(f"{p[k] / p[f]:.2f}" for p in per_set)
                print(f"{transport} 1000 concurrent, {program}/same per set: {ratios}")
    raw = {name: {"rps": [round(s["n"] / s["total"] * 1000) for s in t["seq"]],
                  "conc_ms": [[round(v) for v in r] for r in t["conc"]],
                  "big_ms": [[round(v) for v in r] for r in t["big"]]}
           for name, t in samples.items()}
    print("per round: " + json.dumps(raw))


if __name__ == "__main__":
    main()
