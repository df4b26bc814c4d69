#!/usr/bin/env bash
# Builds the work-file fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds
# (default 60) from its seed corpus. A crash or a broken property stops the
# script with the failing input in build-fuzz/artifacts/. FUZZ_SEED fixes the
# fuzzers' random seed (CI does, so that a run can be repeated); unset, each
# run draws its own.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build-fuzz
mkdir -p build-fuzz/artifacts
for target in line_parser rewrite; do
  seeds=fuzz/corpus/${target%_parser}
  corpus=build-fuzz/corpus-$target  # grows from run to run; the seeds stay as they are
  mkdir -p "$corpus"
  echo "fuzzing $target for $seconds s"
  # -close_fd_mask=1: the functions' own console lines would drown the report.
  log=build-fuzz/$target.log
  status=0
  build-fuzz/${target}_fuzz -max_total_time="$seconds" -seed="${FUZZ_SEED:-0}" -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/artifacts/ "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz target $target failed (input in build-fuzz/artifacts/)"
    exit 1
  fi
done
