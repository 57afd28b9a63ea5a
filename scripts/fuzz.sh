#!/usr/bin/env bash
# The long fuzzing run: builds the libFuzzer targets (fuzz/targets, with clang) in
# build/fuzz and runs each in turn, one at a time, for the given number of seconds from
# the seeds in fuzz/corpus plus what earlier runs found (build/fuzz/corpus/<target>).
# Prints the executions and the coverage of each; a finding is kept in
# build/fuzz/findings/ and makes the script fail.
#   scripts/fuzz.sh [seconds per target, default 600] [targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${LB_FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${1:-600}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(datapacket framer commalist inifile batch)
dict_targets=" datapacket framer batch "

scripts/setup.sh

cmake -S "$root/fuzz/targets" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DLB_SOURCE_DIR="$root" >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p "$build/findings"
summary=()
failed=0
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  dict=()
  [[ $dict_targets == *" $target "* ]] && dict=(-dict="$root/fuzz/packet.dict")
  log="$build/$target.log"
  echo "== fuzz_$target for $seconds s (log: $log)"
  if "$build/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" \
       -artifact_prefix="$build/findings/$target-" "$build/corpus/$target" "$root/fuzz/corpus/$target" \
       >"$log" 2>&1; then
    result="no finding"
  else
    result="FINDING (see $log and $build/findings/)"
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  corpus=$(find "$build/corpus/$target" -type f | wc -l)
  summary+=("fuzz_$target: ${runs:-?} executions, coverage ${cov:-?} edges, ${ft:-?} features, corpus $corpus, $result")
done

echo
printf '%s\n' "${summary[@]}"
exit "$failed"
