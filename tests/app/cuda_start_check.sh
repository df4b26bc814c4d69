#!/usr/bin/env bash
# The cuda backend's program on a machine without a GPU or driver: start-up
# must fail on one of its checks with its message and exit code 1, never crash.
set -u
program=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
out=$("$program" 2>&1)
code=$?
printf '%s\n' "$out" | tail -n 4
if [ "$code" -ne 1 ]; then
  echo "FAIL: expected exit code 1 from a start-up without a GPU, got $code"
  exit 1
fi
failures='ERROR: no CUDA driver found|ERROR: no CUDA device found'
failures="$failures|ERROR: current CUDA driver version is lower|ERROR: CUDA runtime version must match"
failures="$failures|cudaSetDevice\(0\) failed"
if ! printf '%s\n' "$out" | grep -q -E "^($failures)"; then
  echo "FAIL: no start-up failure message"
  exit 1
fi
echo "cuda start-up without a GPU: clean failure, exit code 1"
