#!/usr/bin/env bash
# Runs the page-side growth benchmark under a virtual display. usage: bench/growth/run.sh [SETS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KESTROW_BUILD_DIR:-$root/build}
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  python3 "$root/bench/growth/growth_gui.py" "$build" "${1:-3}"
