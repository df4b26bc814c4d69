# Compiles the multiword test kernel with -fopt-info-vec-optimized for one
# -march and fails unless g++ reports its thread loop as vectorised.
# Arguments: -DCOMPILER= -DSOURCE= -DINCLUDE= -DARCH=
include(${CMAKE_CURRENT_LIST_DIR}/../vectorization_report.cmake)
first_line_matching("${SOURCE}" "VK_THREADS\\(" loop_line)
# g++ places the loop at the VK_THREADS line or at the first statement of its body.
math(EXPR body_line "${loop_line} + 1")
vectorization_report("${COMPILER}" "${SOURCE}" "${INCLUDE}" "${ARCH}" "-O2;-fopt-info-vec-optimized" out)
get_filename_component(name "${SOURCE}" NAME)
string(REPLACE "." "\\." name_re "${name}")
if(out MATCHES "${name_re}:(${loop_line}|${body_line}):[0-9]+: optimized: loop vectorized[^\n]*")
  message(STATUS "-march=${ARCH}: ${CMAKE_MATCH_0}")
else()
  message(FATAL_ERROR "-march=${ARCH}: the thread loop at ${name}:${loop_line} was not vectorised:\n${out}")
endif()
