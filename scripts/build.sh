#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug info): everything, or only the
# targets named with --target (scripts/start.sh builds the program alone). Other arguments
# go to the configuration step.
#
#   build.sh [--target <name>]... [cmake options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROW_BUILD_DIR:-$root/build}
targets=()
options=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
