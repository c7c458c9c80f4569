#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer,
# in build-fuzz, apart from the g++ builds) and runs each for SECONDS (default 60), two at
# a time, starting from the kept corpus in fuzz/corpus/<target>/. What a run discovers goes
# to build-fuzz/runs/<target>/corpus; a finding's input to build-fuzz/runs/<target>/artifacts
# (copy it into fuzz/corpus/<target>/ once fixed, so that the ctest replay keeps it).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(inquiry_reply state_answers to_bytes state_records frame_codec rtsp_url)

# The fuzz targets are configured with the tests, whose packages they need too.
bash scripts/deps.sh --test --fuzz

build=build-fuzz
CXX=clang++-14 CC=clang-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

run_one() {  # run_one TARGET
  local t=$1 dir="$build/runs/$1"
  rm -rf "$dir/artifacts"  # findings are per run
  mkdir -p "$dir/corpus" "$dir/artifacts"
  # Qt's JSON parser leaks on duplicate keys; the suppression of just that leak needs whole
  # stacks on every allocation, which costs the JSON target most of its speed.
  local unwind=1
  [ "$t" = state_records ] && unwind=0
  # -rss_limit_mb: a few KiB of zstd may claim a huge frame; anything that allocates far
  # beyond what a BLOB of that size could honestly need is a finding.
  ASAN_OPTIONS="fast_unwind_on_malloc=$unwind" \
  LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0" \
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/" "$dir/corpus" "fuzz/corpus/$t" \
    >"$dir/log" 2>&1 || true
}

summary() {  # summary TARGET
  local t=$1 dir="$build/runs/$1" runs findings
  runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || echo "?")
  findings=$(find "$dir/artifacts" -type f | wc -l)
  printf '%-14s %12s executions  %s findings\n' "$t" "$runs" "$findings"
  find "$dir/artifacts" -type f -printf '    %p\n'
}

# Two at a time: the machine has two cores.
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  run_one "${targets[i]}" &
  [ $((i + 1)) -lt ${#targets[@]} ] && run_one "${targets[i + 1]}" &
  wait
done

echo "== fuzzing, $seconds s per target"
status=0
for t in "${targets[@]}"; do
  summary "$t"
  [ -z "$(find "$build/runs/$t/artifacts" -type f)" ] || status=1
done
exit $status
