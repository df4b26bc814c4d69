#!/usr/bin/env bash
# Builds every deliverable and runs every test: the six host-backend programs
# with their unit and end-to-end tests, and, where nvcc is found, the cuda
# backend's three 64-bit programs with a check of the kernels' resources.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
jobs=$(nproc)

tools/install_deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_BUILD_TESTS=ON -DVELKOR_BUILD_32BIT=ON
ninja -C build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The work-file fuzz targets, a minute each (fuzz/run_fuzzers.sh SECONDS for longer runs).
fuzz/run_fuzzers.sh 60

if command -v nvcc >/dev/null 2>&1 || [ -x /usr/local/cuda/bin/nvcc ]; then
  export PATH="$PATH:/usr/local/cuda/bin"
  cmake -S . -B build-cuda -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_BACKEND=cuda \
    -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_BENCH=OFF
  # Rebuild the kernel units so that ptxas reports every kernel's resources.
  rm -f build-cuda/ptxas.log
  find build-cuda -name '*.cu.o' -delete
  ninja -C build-cuda -j "$jobs" | tee build-cuda/ptxas.log
  tools/check_ptxas.sh build-cuda/ptxas.log
  # No GPU here is fine; the program must then fail its start-up cleanly.
  tests/app/cuda_start_check.sh build-cuda/velkor-64
fi
echo "all tests passed"
