# Compiles the multiword test kernel with -fopt-info-vec-optimized for one
# -march and fails unless g++ reports its thread loop as vectorised.
# Arguments: -DCOMPILER= -DSOURCE= -DINCLUDE= -DARCH=
file(STRINGS "${SOURCE}" lines)
set(line_no 0)
set(loop_line 0)
foreach(line IN LISTS lines)
  math(EXPR line_no "${line_no} + 1")
  if(line MATCHES "VK_THREADS\\(" AND loop_line EQUAL 0)
    set(loop_line ${line_no})
  endif()
endforeach()
if(loop_line EQUAL 0)
  message(FATAL_ERROR "no VK_THREADS loop in ${SOURCE}")
endif()
# g++ places the loop at the VK_THREADS line or at the first statement of its body.
math(EXPR body_line "${loop_line} + 1")

execute_process(
  COMMAND "${COMPILER}" -x c++ -std=c++17 -O2 -fopenmp-simd -march=${ARCH} -fopt-info-vec-optimized
          "-I${INCLUDE}" -S -o /dev/null "${SOURCE}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling ${SOURCE} for -march=${ARCH} failed:\n${out}")
endif()
get_filename_component(name "${SOURCE}" NAME)
string(REPLACE "." "\\." name_re "${name}")
if(out MATCHES "${name_re}:(${loop_line}|${body_line}):[0-9]+: optimized: loop vectorized[^\n]*")
  message(STATUS "-march=${ARCH}: ${CMAKE_MATCH_0}")
else()
  message(FATAL_ERROR "-march=${ARCH}: the thread loop at ${name}:${loop_line} was not vectorised:\n${out}")
endif()
