#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ in the sanitizer build and runs
# each for a bounded time, two at a time. Any sanitizer report fails the run.
#   scripts/fuzz.sh [seconds-per-target]   fuzz, starting from the repo's corpora
#   scripts/fuzz.sh --merge                fold what the last runs found into
#                                          tests/fuzz/corpus/ (minimised)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
targets=$(for f in tests/fuzz/fuzz_*.cpp; do basename "$f" .cpp; done)
# shellcheck disable=SC2086
bash scripts/checks-build.sh $targets sanitizer_probe

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

if [ "${1:-}" = "--merge" ]; then
  for name in $targets; do
    mkdir -p "tests/fuzz/corpus/$name" "build-checks/corpus/$name"
    build-checks/bin/"$name" -merge=1 "tests/fuzz/corpus/$name" "build-checks/corpus/$name" \
      > "build-checks/$name.merge.log" 2>&1 || { echo "fuzz: merge of $name FAILED"; exit 1; }
    echo "fuzz: $name corpus has $(ls "tests/fuzz/corpus/$name" | wc -l) inputs"
  done
  exit 0
fi

# An undefined-behaviour report must fail a fuzz run and keep its input.
mkdir -p build-checks/crashes/sanitizer_probe
printf overflow > build-checks/sanitizer_probe.input
if build-checks/bin/sanitizer_probe -artifact_prefix=build-checks/crashes/sanitizer_probe/ \
    build-checks/sanitizer_probe.input > build-checks/sanitizer_probe.log 2>&1 \
    || ! grep -q 'runtime error' build-checks/sanitizer_probe.log; then
  echo "fuzz: an undefined-behaviour report does not fail the run"; cat build-checks/sanitizer_probe.log
  exit 1
fi

SECONDS_EACH=${1:-30}
run_one() {
  local name=$1
  local corpus="build-checks/corpus/$name"
  mkdir -p "$corpus" "build-checks/crashes/$name"
  # New inputs go to the build's corpus; the repo's corpus is read only.
  local seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  if "build-checks/bin/$name" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-checks/crashes/$name/" \
      "$corpus" "${seeds[@]}" > "build-checks/$name.log" 2>&1; then
    echo "fuzz: $name $(grep -oE 'stat::number_of_executed_units: *[0-9]+' "build-checks/$name.log" | grep -oE '[0-9]+$') runs"
  else
    echo "fuzz: $name FAILED (reproducer under build-checks/crashes/$name/)"
    tail -40 "build-checks/$name.log"
    return 1
  fi
}

status=0
running=0
for name in $targets; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge 2 ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
