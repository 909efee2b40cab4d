"""Measures, side by side in one run, the time from exec to the first contentful paint
of the start page and the UI process's resident memory, for Kestrow RMS (its end-to-end
build, which can report the paint time through its control socket) and for a bare
WebKitGTK window program (the floor).

usage: python3 startup_bench.py BUILD_DIR [RUNS]   (needs a display; run.sh provides one)
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

PAINT_JS = ("const e = performance.getEntriesByType('paint')"
            ".find(p => p.name === 'first-contentful-paint');"
            "return e ? performance.timeOrigin + e.startTime : null;")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run_bare(program):
    start = time.time() * 1000
    proc = subprocess.Popen([program, "--report"], stdout=subprocess.PIPE, text=True)
    try:
        for line in proc.stdout:
            value = line.split()[1]
            if value != "none":
                paint = float(value)
                time.sleep(0.5)
                return paint - start, rss_kib(proc.pid)
    finally:
        proc.kill()
        proc.wait()


def run_kestrow(program):
    home = tempfile.mkdtemp(prefix="kestrow-bench-")
    sock_path = os.path.join(home, "control.sock")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               KESTROW_E2E_CONTROL=sock_path)
    start = time.time() * 1000
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(sock_path):
            time.sleep(0.005)
        s = socket.socket(socket.AF_UNIX)
        s.connect(sock_path)
        f = s.makefile("rwb")
        while True:
            f.write((json.dumps({"op": "eval", "script": PAINT_JS}) + "\n").encode())
            f.flush()
            answer = json.loads(f.readline())
            if answer.get("ok") and answer.get("value"):
                paint = float(answer["value"])
                time.sleep(0.5)
                return paint - start, rss_kib(proc.pid)
            time.sleep(0.02)
    finally:
        proc.kill()
        proc.wait()


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    programs = {
        "bare WebKitGTK": (run_bare, os.path.join(build, "bench/startup/bare_webkit")),
        "kestrow-rms": (run_kestrow, os.path.join(build, "tests/e2e/kestrow-rms-e2e")),
    }
    results = {}
    for _ in range(runs):  # interleaved, so both see the same machine state
        for name, (fn, path) in programs.items():
            results.setdefault(name, []).append(fn(path))
    print(f"{'program':<16} {'exec->first paint (ms, median)':>32} {'UI RSS (MiB, median)':>22}")
    med = {}
    for name, samples in results.items():
        paint = statistics.median(s[0] for s in samples)
        rss = statistics.median(s[1] for s in samples) / 1024
        med[name] = (paint, rss)
        print(f"{name:<16} {paint:>32.1f} {rss:>22.1f}")
    k, b = med["kestrow-rms"], med["bare WebKitGTK"]
    print(f"ratio kestrow/bare: first paint {k[0] / b[0]:.2f}x, resident memory {k[1] / b[1]:.2f}x")


if __name__ == "__main__":
    main()
