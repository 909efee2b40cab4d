"""Counts the instructions the UI process runs from exec until the start page's first
contentful paint, under valgrind's callgrind (the web and network processes run natively),
for the end-to-end build and for the bare WebKitGTK window. Instruction counts do not
depend on the load of the machine, unlike the paint times of startup_bench.py.

usage: python3 callgrind_startup.py BUILD_DIR [OUT_DIR] [PROGRAM ...]
  (needs a display; run it under xvfb-run and dbus-run-session as run.sh does). PROGRAM is
  "bare", "kestrow" or NAME=PATH of another kestrow-rms-e2e (default: bare kestrow). Leaves
  one callgrind.out.<name> per program in OUT_DIR (default: a new temporary folder) for
  callgrind_annotate, and prints each total and the inclusive counts of the start-up steps.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from startup_bench import KESTROW_ENV, PAINT_JS, START_PAGE, fresh_env

TIMEOUT_S = 300  # under callgrind a start takes some 20 to 50 times as long
# Inclusive counts of these functions are printed (the start-up steps).
STEPS = ["_dl_start", "dl_main", "_dl_relocate_object", "gtk_init", "main",
         "wendro::app::make_web_context", "webkit_web_view_new", "gtk_main"]


def callgrind(program, out_file, env, args=()):
    return subprocess.Popen(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
         "--trace-children=no", "--dump-instr=no", program, *args],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def dump_and_end(proc):
    # valgrind runs the program in its own process: the pid is the program's.
    subprocess.run(["callgrind_control", "-d", str(proc.pid)], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    proc.kill()
    proc.wait()


def run_bare(program, out_file):
    home = tempfile.mkdtemp(prefix="bare-callgrind-")
    proc = callgrind(program, out_file, fresh_env(home), ["--report"])
    try:
        for line in proc.stdout:
            if line.split()[1] != "none":
                return
        raise RuntimeError("bare_webkit ended before its first paint")
    finally:
        dump_and_end(proc)
        shutil.rmtree(home, ignore_errors=True)


def run_kestrow(program, out_file):
    home = tempfile.mkdtemp(prefix="kestrow-callgrind-")
    sock_path = os.path.join(home, "control.sock")
    proc = callgrind(program, out_file,
                     fresh_env(home, {"KESTROW_E2E_CONTROL": sock_path, **KESTROW_ENV}))
    deadline = time.time() + TIMEOUT_S
    try:
        f = None
        while f is None:
            if proc.poll() is not None or time.time() > deadline:
                raise RuntimeError("kestrow-rms-e2e did not open its control socket")
            if os.path.exists(sock_path):
                try:
                    s = socket.socket(socket.AF_UNIX)
                    s.connect(sock_path)
                    f = s.makefile("rwb")
                except OSError:
                    pass
            time.sleep(0.05)
        while time.time() < deadline:
            f.write((json.dumps({"op": "eval", "script": PAINT_JS}) + "\n").encode())
            f.flush()
            answer = json.loads(f.readline())
            if answer.get("ok") and answer.get("value"):
                if answer["value"][1] != START_PAGE:
                    raise RuntimeError(f"first paint seen on {answer['value'][1]}")
                return
            time.sleep(0.1)
        raise RuntimeError("no first contentful paint of the start page in time")
    finally:
        dump_and_end(proc)
        shutil.rmtree(home, ignore_errors=True)


def dumps_of(out_file):
    """The dump made at the paint (callgrind_control -d writes OUT.1)."""
    return [p for p in (out_file + ".1", out_file) if os.path.exists(p)][:1]


def report(name, out_file):
    files = dumps_of(out_file)
    if not files:
        print(f"{name}: no dump")
        return
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", files[0]],
                          capture_output=True, text=True).stdout
    total = re.search(r"^\s*([\d,]+).*PROGRAM TOTALS", text, re.M)
    print(f"{name}: {int(total.group(1).replace(',', '')) / 1e6:.1f} M instructions ({files[0]})")
    for step in STEPS:
        m = re.search(r"^\s*([\d,]+)\s.*?[\s:(]" + re.escape(step) + r"(?:\s|\(|'|$)", text, re.M)
        if m:
            print(f"  {step:<36} {int(m.group(1).replace(',', '')) / 1e6:>9.1f} M")


def main():
    build = sys.argv[1]
    out_dir = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="startup-callgrind-")
    wanted = sys.argv[3:] or ["bare", "kestrow"]
    os.makedirs(out_dir, exist_ok=True)
    for what in wanted:
        if what == "bare":
            name, fn, path = "bare", run_bare, os.path.join(build, "bench/startup/bare_webkit")
        elif what == "kestrow":
            name, fn, path = "kestrow", run_kestrow, os.path.join(build, "tests/e2e/kestrow-rms-e2e")
        else:
            name, path = what.split("=", 1)
            fn = run_kestrow
        out_file = os.path.join(out_dir, f"callgrind.out.{name}")
        fn(path, out_file)
        report(name, out_file)


if __name__ == "__main__":
    main()
