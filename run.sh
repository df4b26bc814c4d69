#!/usr/bin/env bash
# Builds velkor-64 and runs it in the folder run/ on its settings and work
# file; a work file with a default assignment is written when none is there.
set -euo pipefail
cd "$(dirname "$0")"

tools/install_deps.sh run
# The build speaks only when it fails: its lines would otherwise come before
# the program's own at every call.
build_log=$(mktemp)
quietly() { "$@" >>"$build_log" 2>&1 || { cat "$build_log" >&2; rm -f "$build_log"; exit 1; }; }
[ -f build-run/build.ninja ] ||
  quietly cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_BUILD_TESTS=OFF \
    -DVELKOR_BUILD_BENCH=OFF -DVELKOR_BUILD_32BIT=OFF
quietly ninja -C build-run velkor-64
rm -f "$build_log"

mkdir -p run
[ -f run/velkor.ini ] || cp velkor.ini run/velkor.ini
grep -qis "^[[:space:]]*factor=" run/worktodo.txt || echo "Factor=50000207,44,62" >> run/worktodo.txt
cd run
exec ../build-run/velkor-64 "$@"
