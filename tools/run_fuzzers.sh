#!/usr/bin/env bash
# Runs the libFuzzer harnesses of a fuzz build on their seed corpora, several at once, and
# prints one line per harness: executions, edge coverage, features, corpus size.
#
#   tools/run_fuzzers.sh [-b BUILD] [-t SECONDS | -T SECONDS] [-p PARALLEL] [NAME...]
#
#   -b  the fuzz build (cmake -DKESTROW_FUZZ=ON with clang; default build-clang/)
#   -t  seconds per harness (default 60)
#   -T  seconds for the whole run instead, shared out over the harnesses and the cores
#       (at least 10 s each): -T 150 gives 20 harnesses 15 s each on 2 cores, 50 s on 8
#   -p  harnesses run at once, one core each (default: the number of cores)
#   NAME  only these harnesses (default: all, as listed in BUILD/fuzz/fuzzers.txt)
#
# New inputs go to BUILD/fuzz/found/<name>/ (the seed corpus in the repository is only
# read), logs to BUILD/fuzz/logs/<name>.log, and a crash, leak, hang (an input that takes
# more than 10 s) or failed check to BUILD/fuzz/artifacts/<name>/. Exit status 1 when a
# harness failed. Extra libFuzzer flags can be given in FUZZ_FLAGS.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-clang
seconds=60
total=""
parallel=$(nproc)
while getopts "b:t:T:p:" opt; do
  case $opt in
    b) build=$(cd "$OPTARG" && pwd) ;;
    t) seconds=$OPTARG ;;
    T) total=$OPTARG ;;
    p) parallel=$OPTARG ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

list=$build/fuzz/fuzzers.txt
if [ ! -s "$list" ]; then
  echo "no harnesses listed in $list: configure a fuzz build first" >&2
  exit 2
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0}

run_one() {
  local name=$1 program=$2 seeds=$3 dict=$4
  local found=$build/fuzz/found/$name artifacts=$build/fuzz/artifacts/$name/
  local log=$build/fuzz/logs/$name.log
  mkdir -p "$found" "$artifacts" "$(dirname "$log")"
  local flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
               -artifact_prefix="$artifacts")
  [ -n "$dict" ] && flags+=(-dict="$dict")
  # shellcheck disable=SC2086
  "$program" "${flags[@]}" ${FUZZ_FLAGS:-} "$found" "$seeds" >"$log" 2>&1
  local rc=$?
  local execs cov ft corp
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  corp=$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$log" | tail -1 | cut -d' ' -f2)
  local status=ok
  [ $rc -ne 0 ] && status="FAILED (exit $rc, log $log)"
  printf '%-18s %12s execs  cov %6s  ft %7s  corpus %-12s %s\n' \
    "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$status"
  if [ $rc -ne 0 ]; then
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed|.*runtime error|artifact_prefix|Test unit written)' "$log" | head -8 | sed 's/^/    /'
  fi
  return $rc
}

wanted=" $* "
any=$(($# == 0))
selected() { [ $any -eq 1 ] || [[ $wanted == *" $1 "* ]]; }
if [ -n "$total" ]; then
  count=0
  while IFS=$'\t' read -r name _; do
    selected "$name" && count=$((count + 1))
  done <"$list"
  # Rounds of $parallel harnesses fill the time; the last round may be partly empty.
  rounds=$(((count + parallel - 1) / parallel))
  seconds=$((total / (rounds > 0 ? rounds : 1)))
  [ "$seconds" -lt 10 ] && seconds=10
fi
failed=0
running=0
echo "fuzzing ${seconds}s per harness, $parallel at a time"
while IFS=$'\t' read -r name program seeds dict; do
  selected "$name" || continue
  if [ $running -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" "$program" "$seeds" "$dict" &
  running=$((running + 1))
done <"$list"
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ $failed -ne 0 ]; then
  echo "fuzzing: a harness failed; its input is in $build/fuzz/artifacts/ (add it to the corpus once fixed)"
fi
exit $failed
