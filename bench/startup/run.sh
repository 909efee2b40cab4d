#!/usr/bin/env bash
# Runs the start-up benchmark under a virtual display. usage: bench/startup/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KESTROW_BUILD_DIR:-$root/build}
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  python3 "$root/bench/startup/startup_bench.py" "$build" "${1:-6}"
