#!/usr/bin/env bash
# Builds velkor-64 and runs it in the folder run/ on its settings and work
# file; a work file with a default assignment is written when none is there.
set -euo pipefail
cd "$(dirname "$0")"

tools/install_deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_BENCH=OFF -DVELKOR_BUILD_32BIT=OFF
ninja -C build-run velkor-64

mkdir -p run
[ -f run/velkor.ini ] || cp velkor.ini run/velkor.ini
grep -qis "^[[:space:]]*factor=" run/worktodo.txt || echo "Factor=50000207,44,62" >> run/worktodo.txt
cd run
exec ../build-run/velkor-64 "$@"
