#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (unit and end-to-end), then the unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of
# every fuzz harness on its corpus. One clang build (build-clang/) serves both: all of it is
# compiled with the sanitizers and libFuzzer's coverage, the harnesses are linked with
# libFuzzer's main and the unit tests without it.
# The tests run under a virtual X display with a private D-Bus session bus.
#
#   KESTROW_SANITIZERS=0        skip the sanitizer run of the unit tests
#   KESTROW_FUZZ_BUDGET=<n>     seconds for the whole fuzz run, shared out over the harnesses
#                               and the cores (default 150: 15 s a harness on 2 cores, 50 s on 8)
#   KESTROW_FUZZ_SECONDS=<n>    seconds per harness instead of the budget (0 skips fuzzing)
#   KESTROW_BUILD_BENCH=OFF     leave the benchmarks out of build/ (no test runs them)
#   KESTROW_DEBUG_INFO=lines    line tables only in build/, a quicker build (CI sets both)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Wall and CPU time (user + system of the finished child processes) of each step, for the
# summary.
timings=()
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_now=0
read_cpu() {  # `times` in this shell itself: in a pipe or $(...) it would see a subshell
  times >"$times_file"
  cpu_now=$(tail -1 "$times_file" |
    awk '{ for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } } END { printf "%d", s }')
}
step_start=$SECONDS cpu_start=0
step_done() {
  read_cpu
  timings+=("$(printf '%-22s %5d s wall %6d s CPU' "$1" $((SECONDS - step_start)) $((cpu_now - cpu_start)))")
  step_start=$SECONDS cpu_start=$cpu_now
}
"$root/scripts/install-deps.sh"
build_options=()
[ -n "${KESTROW_BUILD_BENCH:-}" ] && build_options+=(-DKESTROW_BUILD_BENCH="$KESTROW_BUILD_BENCH")
[ -n "${KESTROW_DEBUG_INFO:-}" ] && build_options+=(-DKESTROW_DEBUG_INFO="$KESTROW_DEBUG_INFO")
"$root/scripts/build.sh" "${build_options[@]}"
step_done "build (g++)"
build=${KESTROW_BUILD_DIR:-$root/build}
clang_build=${KESTROW_CLANG_BUILD_DIR:-$root/build-clang}
jobs=$(nproc)
on_display() { xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"; }

sanitizers=${KESTROW_SANITIZERS:-1}
fuzz_budget=(-T "${KESTROW_FUZZ_BUDGET:-150}")
[ -n "${KESTROW_FUZZ_SECONDS:-}" ] && fuzz_budget=(-t "$KESTROW_FUZZ_SECONDS")
fuzzing=1
[ "${KESTROW_FUZZ_SECONDS:-}" = 0 ] && fuzzing=0
# The unit tests and the harnesses; the harnesses alone when the unit tests are skipped.
clang_target=all
[ "$sanitizers" = 0 ] && clang_target=fuzzers

status=0
# The clang build runs at the lowest priority while the main tests run (the end-to-end
# tests, one at a time, leave cores idle); its tests come afterwards. Line tables are all
# the sanitizers' reports need, and full debug information made each compilation of this
# build some 10 % slower.
build_clang() {
  mkdir -p "$clang_build"
  if ! { cmake -S "$root" -B "$clang_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTROW_BUILD_BENCH=OFF \
           -DKESTROW_DEBUG_INFO=lines -DKESTROW_SANITIZE=ON -DKESTROW_FUZZ=ON &&
         cmake --build "$clang_build" -j"$jobs" --target "$clang_target"; } \
       >"$clang_build/build.log" 2>&1; then
    echo "build failed: $clang_build (log: $clang_build/build.log)"
    return 1
  fi
}
clang_state=skipped
if [ "$sanitizers" != 0 ] || [ "$fuzzing" != 0 ]; then
  (renice -n 19 -p "$BASHPID" >/dev/null || true; build_clang) &
  clang_pid=$!
fi

(cd "$build" && on_display ctest --output-on-failure -j"$jobs" --timeout 300 "$@") |
  tee "$build/ctest-summary.log" || status=1

if [ -n "${clang_pid:-}" ]; then
  if wait "$clang_pid"; then
    clang_state=built
  else
    clang_state=failed
    tail -50 "$clang_build/build.log"
    status=1
  fi
fi
step_done "tests + clang build"

# Sanitizer runs: a report ends the test or the fuzzer with a failure. Leaks that system
# libraries keep until exit are listed in tests/sanitizers/lsan.supp.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0

asan_line=skipped
if [ "$sanitizers" != 0 ]; then
  asan_line="build failed"
  if [ "$clang_state" = built ]; then
    echo "== Unit tests with AddressSanitizer and UndefinedBehaviorSanitizer ($clang_build)"
    (cd "$clang_build" && on_display ctest --output-on-failure -j"$jobs" --timeout 600 -LE e2e) |
      tee "$clang_build/ctest-summary.log" || status=1
    asan_line=$(grep -E '% tests passed' "$clang_build/ctest-summary.log" | tail -1)
    step_done "sanitizer unit tests"
  fi
fi

fuzz_line=skipped
if [ "$fuzzing" != 0 ]; then
  fuzz_line="build failed"
  if [ "$clang_state" = built ]; then
    echo "== Fuzz harnesses ($clang_build)"
    if "$root/tools/run_fuzzers.sh" -b "$clang_build" "${fuzz_budget[@]}" -p "$jobs"; then
      fuzz_line="no failures"
    else
      fuzz_line="FAILED (inputs in $clang_build/fuzz/artifacts/)"
      status=1
    fi
    step_done "fuzzing"
  fi
fi

echo "== Summary"
printf '%s\n' "${timings[@]}"
echo "sanitizer unit tests: $asan_line"
echo "fuzzing: $fuzz_line"
# The closing lines of the main test run, then the end of each failed test's output.
sed -n '/% tests passed/,$p' "$build/ctest-summary.log"
python3 "$root/tools/failed_test_output.py" "$build" 40
exit $status
