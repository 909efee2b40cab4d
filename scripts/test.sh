#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (unit and end-to-end).
# The tests run under a virtual X display with a private D-Bus session bus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${KESTROW_BUILD_DIR:-$root/build}
cd "$build"
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  ctest --output-on-failure -j"$(nproc)" --timeout 300 "$@"
