#!/usr/bin/env bash
# Runs the file-system benchmark under a virtual display. usage: bench/fs/run.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KESTROW_BUILD_DIR:-$root/build}
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  python3 "$root/bench/fs/fs_bench.py" "$build" "${1:-8}"
