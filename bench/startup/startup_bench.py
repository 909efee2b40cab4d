"""Measures, side by side in one run, the time from exec to the first contentful paint
of the start page and the UI process's resident memory, for Kestrow RMS (its end-to-end
build, which can report the paint time through its control socket) and for a bare
WebKitGTK window program (the floor).

usage: python3 startup_bench.py BUILD_DIR [RUNS]   (default 6, an even number; needs a display;
       run.sh provides one)
"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_common import run_rounds  # noqa: E402

# The start page's first contentful paint (epoch ms), or null before it; with the page's
# address, so that a paint of another page is never taken for it.
PAINT_JS = ("const e = performance.getEntriesByType('paint')"
            ".find(p => p.name === 'first-contentful-paint');"
            "return e ? [performance.timeOrigin + e.startTime, location.href] : null;")
START_PAGE = "wendro://localhost/index.html"
SETTLE_S = 0.5  # resident memory is read this long after the paint
# The end-to-end build's web view trusts the loopback test certificate, which loads GIO's TLS
# back end (GnuTLS) into the UI process before the first paint; the product does not, and no
# hosted page is shown here. KESTROW_STARTUP_TEST_TRUST=1 measures it with that trust.
KESTROW_ENV = {} if os.environ.get("KESTROW_STARTUP_TEST_TRUST") == "1" else {
    "KESTROW_E2E_NO_WEB_TRUST": "1"}
TIMEOUT_S = 30


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_rss_kib(pid):
    """Resident memory of the process and its descendants (the web and network processes),
    summed: shared pages count once per process, so this is an upper bound."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        total += rss_kib(p)
        todo.extend(children.get(p, []))
    return total


def fresh_env(home, extra=None):
    """The same clean start for both programs: empty home, data, config and cache."""
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), NO_AT_BRIDGE="1")
    env.update(extra or {})
    return env


def measure(proc, paint, start):
    time.sleep(SETTLE_S)
    return paint - start, rss_kib(proc.pid), tree_rss_kib(proc.pid)


def run_bare(program):
    home = tempfile.mkdtemp(prefix="bare-bench-")
    env = fresh_env(home)
    start = time.time() * 1000
    proc = subprocess.Popen([program, "--report"], stdout=subprocess.PIPE, text=True, env=env,
                            stderr=subprocess.DEVNULL)
    try:
        for line in proc.stdout:
            value = line.split()[1]
            if value != "none":
                return measure(proc, float(value), start)
        raise RuntimeError("bare_webkit ended before its first paint")
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def run_kestrow(program):
    home = tempfile.mkdtemp(prefix="kestrow-bench-")
    sock_path = os.path.join(home, "control.sock")
    env = fresh_env(home, {"KESTROW_E2E_CONTROL": sock_path, **KESTROW_ENV})
    start = time.time() * 1000
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + TIMEOUT_S
    try:
        f = None
        while f is None:
            if proc.poll() is not None or time.time() > deadline:
                raise RuntimeError(f"kestrow-rms-e2e did not open its control socket ({proc.returncode})")
            if os.path.exists(sock_path):
                try:
                    s = socket.socket(socket.AF_UNIX)
                    s.connect(sock_path)
                    f = s.makefile("rwb")
                    break
                except OSError:
                    pass
            time.sleep(0.005)
        while time.time() < deadline:
            f.write((json.dumps({"op": "eval", "script": PAINT_JS}) + "\n").encode())
            f.flush()
            answer = json.loads(f.readline())
            if answer.get("ok") and answer.get("value"):
                paint, href = answer["value"]
                if href != START_PAGE:
                    raise RuntimeError(f"first paint seen on {href}, not on the start page")
                return measure(proc, float(paint), start)
            time.sleep(0.02)
        raise RuntimeError("no first contentful paint of the start page in time")
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    bare = os.path.join(build, "bench/startup/bare_webkit")
    kestrow = os.path.join(build, "tests/e2e/kestrow-rms-e2e")
    # Interleaved, so both see the same machine state, and each first in every other round:
    # a start right after the other program's was up to 10% slower (its processes were
    # still ending), and with a fixed order that always fell on the same program.
    results = run_rounds(runs, {"bare WebKitGTK": lambda: run_bare(bare),
                                "kestrow-rms": lambda: run_kestrow(kestrow)})
    print(f"runs: {runs} each, interleaved, each program first in every other round; medians")
    print(f"{'program':<16} {'exec->first paint ms':>21} {'UI RSS MiB':>11} {'all processes RSS MiB':>22}")
    med = {}
    for name, samples in results.items():
        paint = statistics.median(s[0] for s in samples)
        rss = statistics.median(s[1] for s in samples) / 1024
        tree = statistics.median(s[2] for s in samples) / 1024
        med[name] = (paint, rss, tree)
        print(f"{name:<16} {paint:>21.1f} {rss:>11.1f} {tree:>22.1f}")
    k, b = med["kestrow-rms"], med["bare WebKitGTK"]
    print(f"ratio kestrow/bare: first paint {k[0] / b[0]:.2f}x, UI resident memory {k[1] / b[1]:.2f}x, "
          f"all processes {k[2] / b[2]:.2f}x")
    print("per run (paint ms, UI RSS KiB, all RSS KiB): " + json.dumps(results))


if __name__ == "__main__":
    main()
