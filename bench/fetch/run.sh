#!/usr/bin/env bash
# Runs the fetch benchmark under a virtual display. usage: bench/fetch/run.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KESTROW_BUILD_DIR:-$root/build}
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  python3 "$root/bench/fetch/fetch_bench.py" "$build" "${1:-12}"
