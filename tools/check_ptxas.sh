#!/bin/sh
# Checks the resource report of ptxas (an nvcc build with -Xptxas=-v) against
# the kernels' limits: no stack frame, no spill stores or loads, at most 128
# registers per thread. Names every offending kernel and exits 1; otherwise
# prints a one-line summary. Reads the log from the file named, or stdin.
#
# usage: tools/check_ptxas.sh [ptxas-log]
set -eu

MAX_REGISTERS=128

if [ $# -gt 1 ]; then
  echo "usage: $0 [ptxas-log]" >&2
  exit 2
fi
log=${1:--}
if [ "$log" != "-" ] && [ ! -r "$log" ]; then
  echo "check_ptxas: cannot read $log" >&2
  exit 2
fi

demangle=cat
if command -v c++filt >/dev/null 2>&1; then
  demangle=c++filt
fi

# ptxas reports per function, per architecture:
#   ptxas info    : Compiling entry function 'NAME' for 'sm_75'
#   ptxas info    : Function properties for NAME
#       N bytes stack frame, N bytes spill stores, N bytes spill loads
#   ptxas info    : Used N registers, ...
# A "Function properties" block can also belong to a device function that
# was not inlined; its stack and spills count against it by name.
status=0
report=$(cat -- "$log" | awk -v max_regs="$MAX_REGISTERS" '
  function arch_of(line) { return match(line, /for .sm_[0-9a-z]+./) ? substr(line, RSTART + 5, RLENGTH - 6) : "?" }
  /Compiling entry function/ {
    match($0, /function .[^\047]+./)
    entry = substr($0, RSTART + 10, RLENGTH - 11)
    arch = arch_of($0)
    kernels[entry] = 1
    entries++
    next
  }
  /Function properties for/ {
    sub(/.*Function properties for /, "")
    props = $0
    next
  }
  /bytes stack frame/ {
    stack = $1 + 0; stores = $5 + 0; loads = $9 + 0
    where = props " (" arch ")"
    if (stack > 0) { print "FAIL " where ": " stack " bytes stack frame"; bad = 1 }
    if (stores > 0 || loads > 0) { print "FAIL " where ": " stores " bytes spill stores, " loads " bytes spill loads"; bad = 1 }
    next
  }
  /Used [0-9]+ registers/ {
    match($0, /Used [0-9]+ registers/)
    regs = substr($0, RSTART + 5, RLENGTH - 15) + 0
    if (regs > max_regs) { print "FAIL " entry " (" arch "): " regs " registers, more than " max_regs; bad = 1 }
    if (regs > most) most = regs
    next
  }
  END {
    n = 0
    for (k in kernels) n++
    if (entries == 0) { print "FAIL no kernel found in the ptxas log (was it built with -Xptxas=-v?)"; exit 1 }
    if (bad) exit 1
    print "ptxas check passed: " n " kernels, " entries " images, at most " most " registers, no stack frame, no spills"
  }
') || status=$?
printf '%s\n' "$report" | $demangle
exit $status
