"""Per-call cost in the program's hosted page as what it holds grows: the time of one bridge
call (median of batches of 200) while the page holds N event listeners, N image records or
N menu records, and the time per message of a channel that brings N large messages at once
(each stored natively until the page fetches it).

Windows: for N = 1, 10, 25 and 50 windows, the program is started anew with N - 1 more
configured windows (the end-to-end build's KESTROW_E2E_EXTRA_WINDOWS, made at start-up as
the main window is, each on the built-in offline page), and the main page times a bridge
call, an emit that reaches one listener, and a window command of its own window.

Every set starts the program anew and grows each kind of state from the smallest size to
the largest; the figures are medians over the sets, and each size's ratio to the smallest.

usage: python3 growth_gui.py BUILD_DIR [SETS]  (needs a display; run.sh provides one)
       env GROWTH_BENCH_ONLY=held or windows  runs only the held-state or the windows part
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_common import e2e_environment, import_harness, start_kestrow, tear_down  # noqa: E402

BATCH = 200
BATCHES = 5

SETUP_JS = """
window.__growth = {listeners: [], images: [], menus: []};
window.__timeBatches = async (call) => {
  const times = [];
  for (let b = 0; b < %d; b++) {
    const t0 = performance.now();
    for (let i = 0; i < %d; i++) await call(i);
    times.push((performance.now() - t0) / %d);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
};
window.__growTo = async (list, n, make) => {
  while (list.length < n) {
    const k = Math.min(500, n - list.length);
    list.push(...await Promise.all(Array.from({length: k}, (_, i) => make(list.length + i))));
  }
};
return true;
""" % (BATCHES, BATCH, BATCH)

LISTENERS_JS = """
const ev = window.__WENDRO__.event;
const g = window.__growth;
await window.__growTo(g.listeners, %d, (i) => ev.listen('held-' + i, () => {}));
if (!g.probe) g.probe = await ev.listen('probe', () => {});
const listen = await window.__timeBatches(async () => { const u = await ev.listen('extra', () => {}); await u(); });
const emit = await window.__timeBatches(() => ev.emit('probe', 1));
return {listen_unlisten: listen, emit_one: emit};
"""

IMAGES_JS = """
const Image = window.__WENDRO__.image.Image;
const g = window.__growth;
const pixel = new Uint8Array([1, 2, 3, 4]);
await window.__growTo(g.images, %d, () => Image.new(pixel, 1, 1));
const one = g.images[0];
return {image_size: await window.__timeBatches(() => one.size())};
"""

MENUS_JS = """
const Menu = window.__WENDRO__.menu.Menu;
const g = window.__growth;
await window.__growTo(g.menus, %d, () => Menu.new());
const one = g.menus[0];
return {menu_items: await window.__timeBatches(() => one.items())};
"""

CHANNEL_JS = """
const n = %d;
let got = 0;
let done;
const all = new Promise((r) => { done = r; });
const ch = new window.__WENDRO__.core.Channel((m) => { if (++got === n) done(); });
const t0 = performance.now();
await window.__WENDRO_INTERNALS__.invoke('e2e_channel', {onMessage: ch, sizes: Array(n).fill(9000)});
await all;
return {channel_message: (performance.now() - t0) / n};
"""

WINDOWS_JS = """
const n = %d;
const api = window.__WENDRO__;
for (let t = 0; (await api.window.getAllWindows()).length < n; t++) {
  if (t > 400) throw new Error('the windows did not all come');
  await new Promise((r) => setTimeout(r, 50));
}
const internals = window.__WENDRO_INTERNALS__;
for (let i = 0; i < 1000; i++) await internals.invoke('e2e_echo', {value: i});
await api.event.listen('probe', () => {});
const own = api.window.getCurrentWindow();
return {
  windows_call: await window.__timeBatches((i) => internals.invoke('e2e_echo', {value: i})),
  windows_emit: await window.__timeBatches(() => api.event.emit('probe', 1)),
  windows_inner_size: await window.__timeBatches(() => own.innerSize()),
};
"""
WINDOW_COUNTS = [1, 10, 25, 50]

SIZES = {
    "listeners": (LISTENERS_JS, [1, 10, 100, 1000, 10000]),
    "images": (IMAGES_JS, [1, 10, 100, 1000, 10000, 100000]),
    "menus": (MENUS_JS, [1, 10, 100, 1000, 10000]),
    "channel": (CHANNEL_JS, [1, 10, 100, 1000, 10000]),
}


def main():
    build = os.path.abspath(sys.argv[1])
    sets = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    e2e = e2e_environment(build)
    harness = import_harness()
    samples = {}  # (measure, size) -> [ms per call, one per set]
    only = os.environ.get("GROWTH_BENCH_ONLY", "held,windows").split(",")
    for s in range(sets if "held" in only else 0):
        cleanup = []
        hosted = harness.HostedServer()
        try:
            hosted.start()
            cleanup.append(hosted.stop)
            program = start_kestrow(harness, e2e, cleanup, harness.HOSTED + "/login")
            program.eval(SETUP_JS)
            for script, sizes in SIZES.values():
                for n in sizes:
                    for measure, value in program.eval(script % n).items():
                        samples.setdefault((measure, n), []).append(value)
        finally:
            tear_down(cleanup)
    # One program per count of windows, the counts in turn (reversed every other set).
    for s in range(sets if "windows" in only else 0):
        for n in (WINDOW_COUNTS if s % 2 == 0 else list(reversed(WINDOW_COUNTS))):
            cleanup = []
            hosted = harness.HostedServer()
            try:
                hosted.start()
                cleanup.append(hosted.stop)
                program = start_kestrow(harness, e2e, cleanup, harness.HOSTED + "/login",
                                        env={"KESTROW_E2E_EXTRA_WINDOWS": str(n - 1)},
                                        timeout=180)
                program.eval(SETUP_JS)
                for measure, value in program.eval(WINDOWS_JS % n).items():
                    samples.setdefault((measure, n), []).append(value)
                    print(f"{n} windows: {measure} {value * 1000:.1f} us", file=sys.stderr,
                          flush=True)
            except AssertionError as e:
                # A program whose windows are not all up in time has no figure for this set.
                print(f"{n} windows: no figure ({e})", file=sys.stderr, flush=True)
            finally:
                tear_down(cleanup)
    samples = dict(sorted(samples.items(), key=lambda kv: (kv[0][0], kv[0][1])))

    print(f"sets: {sets}, each a program started anew; medians of the sets; "
          f"call times are medians of {BATCHES} batches of {BATCH} calls")
    print(f"{'measure':<18} {'N':>7} {'us per call':>12} {'vs smallest N':>14}")
    first = {}
    for (measure, n), values in samples.items():
        m = statistics.median(values) * 1000
        first.setdefault(measure, m)
        print(f"{measure:<18} {n:>7} {m:>12.1f} {m / first[measure]:>13.2f}x")
    print("per set: " + json.dumps({f"{k[0]}@{k[1]}": [round(v * 1000, 1) for v in s]
                                    for k, s in samples.items()}))


if __name__ == "__main__":
    main()
