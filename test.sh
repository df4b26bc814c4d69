#!/usr/bin/env bash
# Builds every deliverable and runs every test: the six host-backend programs
# with their unit and end-to-end tests, and, where nvcc is found, the cuda
# backend's three 64-bit programs with checks of the kernels' resources and of
# the device images the programs embed.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
jobs=$(nproc)

tools/install_deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_BUILD_TESTS=ON -DVELKOR_BUILD_32BIT=ON \
  -DVELKOR_FULL_SELFTEST_TESTS=ON
ninja -C build -j "$jobs"
full_selftest='^selftest_full_run_tests\.'
ctest --test-dir build --output-on-failure -j "$jobs" -E "$full_selftest"
# The full self-test of the three 64-bit programs, one after the other: each
# keeps every worker busy for several minutes.
ctest --test-dir build --output-on-failure -R "$full_selftest" --timeout 5400
# The work-file fuzz targets, a minute each from a fixed seed (fuzz/run_fuzzers.sh
# SECONDS for longer runs with seeds of their own).
FUZZ_SEED=1 fuzz/run_fuzzers.sh 60

if command -v nvcc >/dev/null 2>&1 || [ -x /usr/local/cuda/bin/nvcc ]; then
  export PATH="$PATH:/usr/local/cuda/bin"
  cmake -S . -B build-cuda -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_BACKEND=cuda \
    -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_BENCH=OFF -DVELKOR_PTXAS_REPORT=ON
  # Rebuild the kernel units so that ptxas reports every kernel's resources;
  # the report goes to its log, which the check reads.
  rm -f build-cuda/ptxas.log
  find build-cuda -name '*.cu.o' -delete
  if ! ninja -C build-cuda -j "$jobs" >build-cuda/ptxas.log 2>&1; then
    grep -v -E '^ptxas info|bytes stack frame' build-cuda/ptxas.log | tail -n 40
    exit 1
  fi
  tools/check_ptxas.sh build-cuda/ptxas.log
  tools/check_device_images.py --archs "$(cat build-cuda/cuda_architectures.txt)" \
    build-cuda/velkor-64 build-cuda/velkor-64-wagstaff build-cuda/velkor-64-wagstaff-moreclasses
  # The device tests that need no host-backend controls must stay valid CUDA.
  if ! ninja -C build-cuda -j "$jobs" device_tests_nvcc_check >build-cuda/nvcc_check.log 2>&1; then
    grep -v -E '^ptxas info|bytes stack frame' build-cuda/nvcc_check.log | tail -n 40
    exit 1
  fi
  echo "device tests compile with nvcc"
  # No GPU here is fine; the program must then fail its start-up cleanly.
  tests/app/cuda_start_check.sh build-cuda/velkor-64
fi
echo "all tests passed"
