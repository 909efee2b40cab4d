#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (unit and end-to-end), then the unit
# tests again in a clang build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), and a short run of every fuzz harness on its corpus (build-fuzz/).
# The tests run under a virtual X display with a private D-Bus session bus.
#
#   KESTROW_SANITIZERS=0        skip the sanitizer build of the unit tests
#   KESTROW_FUZZ_SECONDS=<n>    seconds per fuzz harness (default 60; 0 skips fuzzing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${KESTROW_BUILD_DIR:-$root/build}
asan_build=${KESTROW_ASAN_BUILD_DIR:-$root/build-asan}
fuzz_build=${KESTROW_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=$(nproc)
on_display() { xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"; }

status=0
clang_build() {  # <dir> <cmake options...>: configures and builds, the log shown on failure
  local dir=$1
  shift
  mkdir -p "$dir"
  if ! { cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
           -DCMAKE_CXX_COMPILER=clang++ -DKESTROW_BUILD_BENCH=OFF "$@" &&
         cmake --build "$dir" -j"$jobs" --target "${target:-all}"; } >"$dir/build.log" 2>&1; then
    echo "build failed: $dir (log: $dir/build.log)"
    return 1
  fi
}
fuzz_seconds=${KESTROW_FUZZ_SECONDS:-60}
# The sanitizer and fuzz builds run at the lowest priority while the main tests run (the
# end-to-end tests, one at a time, leave most cores idle); their tests come afterwards.
clang_builds() {
  local asan=skipped fuzz=skipped
  if [ "${KESTROW_SANITIZERS:-1}" != 0 ]; then
    clang_build "$asan_build" -DKESTROW_SANITIZE=ON && asan=built || asan=failed
  fi
  if [ "$fuzz_seconds" != 0 ]; then
    target=fuzzers clang_build "$fuzz_build" -DKESTROW_FUZZ=ON -DKESTROW_BUILD_TESTS=OFF &&
      fuzz=built || fuzz=failed
  fi
  echo "$asan $fuzz"
}
builds_result=$(mktemp)
(renice -n 19 -p "$BASHPID" >/dev/null || true; clang_builds) >"$builds_result" 2>&1 &
builds_pid=$!

(cd "$build" && on_display ctest --output-on-failure -j"$jobs" --timeout 300 "$@") |
  tee "$build/ctest-summary.log" || status=1

wait "$builds_pid" || true
asan_state=failed fuzz_state=failed
read -r asan_state fuzz_state < <(tail -1 "$builds_result") || true
grep -v '^[a-z]* [a-z]*$' "$builds_result" || true
rm -f "$builds_result"
for dir_state in "$asan_build:$asan_state" "$fuzz_build:$fuzz_state"; do
  if [ "${dir_state##*:}" = failed ]; then tail -50 "${dir_state%:*}/build.log"; fi
done

# Sanitizer runs: a report ends the test or the fuzzer with a failure. Leaks that system
# libraries keep until exit are listed in tests/sanitizers/lsan.supp.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0

asan_line="skipped"
if [ "$asan_state" = built ]; then
  echo "== Unit tests with AddressSanitizer and UndefinedBehaviorSanitizer ($asan_build)"
  (cd "$asan_build" && on_display ctest --output-on-failure -j"$jobs" --timeout 600 -LE e2e) |
    tee "$asan_build/ctest-summary.log" || status=1
  asan_line=$(grep -E '% tests passed' "$asan_build/ctest-summary.log" | tail -1)
elif [ "$asan_state" = failed ]; then
  asan_line="build failed"
  status=1
fi

fuzz_line="skipped"
if [ "$fuzz_state" = built ]; then
  echo "== Fuzz harnesses, ${fuzz_seconds} s each ($fuzz_build)"
  if "$root/tools/run_fuzzers.sh" -b "$fuzz_build" -t "$fuzz_seconds" -p "$jobs"; then
    fuzz_line="no failures"
  else
    fuzz_line="FAILED (inputs in $fuzz_build/fuzz/artifacts/)"
    status=1
  fi
elif [ "$fuzz_state" = failed ]; then
  fuzz_line="build failed"
  status=1
fi

echo "== Summary"
echo "sanitizer unit tests: $asan_line"
echo "fuzzing: $fuzz_line"
# The closing lines of the main test run, then the end of each failed test's output.
sed -n '/% tests passed/,$p' "$build/ctest-summary.log"
python3 "$root/tools/failed_test_output.py" "$build" 40
exit $status
