#!/usr/bin/env bash
# Runs every libFuzzer target of build-fuzz/fuzz/ side by side, one process each, for
# FUZZ_SECONDS (default 600), then prints one line per target: executions, coverage and
# crashes. New inputs go to build-fuzz/corpus/NAME (the seeds in fuzz/corpus/NAME are
# read, never written); crashing inputs to build-fuzz/artifacts/NAME/.
# Usage: fuzz/run.sh [NAME...]   (default: every target built); FUZZ_FLAGS adds libFuzzer flags.
set -uo pipefail
cd "$(dirname "$0")/.."
BIN=build-fuzz/fuzz
SECONDS_EACH=${FUZZ_SECONDS:-600}

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$BIN"/*; do [ -x "$f" ] && [ -f "$f" ] && targets+=("$(basename "$f")"); done
fi
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets in $BIN" >&2
  exit 2
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t" build-fuzz/logs
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  "$BIN/$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="build-fuzz/artifacts/$t/" "${dict[@]}" ${FUZZ_FLAGS:-} \
    "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"build-fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed=1
done

printf '%-16s %14s %8s %8s %8s %s\n' target executions cov ft corpus crashes
for t in "${targets[@]}"; do
  log="build-fuzz/logs/$t.log"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}')
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | awk '{print $2}')
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | awk '{print $2}')
  corp=$(grep -o 'corp: [0-9]*' <<<"$last" | awk '{print $2}')
  crashes=$(find "build-fuzz/artifacts/$t" -type f | wc -l)
  printf '%-16s %14s %8s %8s %8s %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$crashes"
  ((crashes)) && failed=1
done
exit $failed
