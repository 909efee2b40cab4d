"""What the GUI benchmarks share: the floor programs' stdin/stdout driver, the end-to-end
harness set up for a build folder, private D-Bus buses, interleaved rounds, teardown, and
percentiles. A benchmark script puts bench/ on sys.path and imports this module.
"""
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Floor:
    """A floor program driven over its standard input and output: it prints "ready", then
    answers each line of JSON (a function body to run in its page) with a line
    {"ok": true, "value": ...} or {"ok": false, "error": "..."}."""

    def __init__(self, program, *args):
        self.proc = subprocess.Popen([program, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL,
                                     env=dict(os.environ, NO_AT_BRIDGE="1"))
        line = self.proc.stdout.readline()
        if line.strip() != b"ready":
            raise RuntimeError(f"{os.path.basename(program)} did not start: {line!r}")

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


class PrivateBus:
    """A D-Bus session bus of its own, so that the single-instance plug-in lets more than
    one kestrow-rms run at once."""

    def __init__(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.proc.stdout.readline().decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def hosted_port(build):
    """The hosted server's port that the build was configured with."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        m = re.search(r"^KESTROW_E2E_HOSTED_HOST:STRING=.*:(\d+)$", f.read(), re.M)
    return m.group(1) if m else "48443"


def e2e_environment(build):
    """Sets, where the environment does not, what the end-to-end harness reads when it is
    imported (certificate, key, hosted port of the build); answers the folder of the
    end-to-end build."""
    e2e = os.path.join(build, "tests/e2e")
    os.environ.setdefault("KESTROW_E2E_CERT", os.path.join(e2e, "hosted-cert.pem"))
    os.environ.setdefault("KESTROW_E2E_KEY", os.path.join(e2e, "hosted-key.pem"))
    os.environ.setdefault("KESTROW_E2E_PORT", hosted_port(build))
    return e2e


def import_harness():
    """The end-to-end harness module; import it after e2e_environment (and any further
    settings of the caller's)."""
    sys.path.insert(0, os.path.join(ROOT, "tests/e2e"))
    import harness
    return harness


def start_kestrow(harness, e2e, cleanup, uri, env=None, timeout=20):
    """Starts kestrow-rms-e2e, adds its stop to `cleanup`, and waits until its window shows
    `uri` and the page is ready."""
    program = harness.Program(os.path.join(e2e, "kestrow-rms-e2e"), env=env)
    program.start()
    cleanup.append(program.stop)
    program.wait_for_uri(uri, timeout=timeout)
    program.wait_ready(timeout=timeout)
    return program


def tear_down(cleanup):
    """Runs the stops in `cleanup`, last first; one that fails does not keep the rest from
    running."""
    for stop in reversed(cleanup):
        try:
            stop()
        except Exception as e:
            print(f"teardown: {e}", file=sys.stderr)


def turn_orders(n):
    """Orders in which n targets take their turns, one order per turn, so that over a full
    cycle of these orders every target runs in every place equally often and right after
    every other target equally often (a balanced Latin square: n orders for an even n, 2n
    for an odd one). The target that follows a busy one can run up to 10% slower (its
    processes share the machine with the last one's after-work); shifting one fixed order
    by one place each turn still puts each target after the same other one in all but one
    place of each order, and so hands one target that cost every time."""
    first = [0]
    low, high = 1, n - 1
    while len(first) < n:
        first.append(low)
        low += 1
        if len(first) < n:
            first.append(high)
            high -= 1
    orders = [[(x + i) % n for x in first] for i in range(n)]
    if n % 2:
        orders += [list(reversed(o)) for o in orders]
    return orders


def run_rounds(rounds, steps):
    """Runs every step once per round, round after round, so that every target sees the same
    state of the machine; answers each step's results by its name. Round r runs the steps
    in the order turn_orders gives for it; a number of rounds that is a multiple of the
    number of orders (the number of steps, twice that for an odd number) puts every step in
    every place, and right after every other step, equally often."""
    samples = {name: [] for name in steps}
    names = list(steps)
    orders = turn_orders(len(names))
    for r in range(rounds):
        for i in orders[r % len(orders)]:
            samples[names[i]].append(steps[names[i]]())
        print(f"round {r + 1}/{rounds} done", file=sys.stderr, flush=True)
    return samples


def pct(values, p):
    """The p-th percentile of `values`, interpolated between the two nearest ranks."""
    values = sorted(values)
    k = (len(values) - 1) * p / 100
    lo, hi = int(k), min(int(k) + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)
