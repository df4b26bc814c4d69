# Compiles a kernel unit as the core library does (-O3, -fopenmp-simd) for one
# -march with -fopt-info-vec-all, and fails unless g++ vectorised the thread
# loops of the GPU-sieve candidate test: the set-up phase (reported at the
# line of `ph.setup` in gs_kernel.h) and the step and verdict phases, which g++
# reports at their first statement, the per-thread load in tf_thread_store.h.
# Every such loop of the unit must be vectorised, none reported as missed.
# Arguments: -DCOMPILER= -DSOURCE= -DINCLUDE= -DARCH=
#            -DPHASE_BODIES= (kernel bodies with a step and a verdict phase in the unit)
foreach(arg COMPILER SOURCE INCLUDE ARCH PHASE_BODIES)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "gs_check_vectorized: -D${arg}= missing")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../vectorization_report.cmake)
first_line_matching("${INCLUDE}/engine/gs_kernel.h" "VK_THREADS\\(t\\).*ph\\.setup\\(" setup_line)
vectorization_report("${COMPILER}" "${SOURCE}" "${INCLUDE}" "${ARCH}" "-O3;-DNDEBUG;-fopt-info-vec-all" out)

set(setup_at "gs_kernel\\.h:${setup_line}:[0-9]+: ")
set(phase_at "tf_thread_store\\.h:[0-9]+:[0-9]+: ")
string(REGEX MATCHALL "${setup_at}optimized: loop vectorized" setup_done "${out}")
string(REGEX MATCHALL "${setup_at}missed: couldn't vectorize loop" setup_missed "${out}")
string(REGEX MATCHALL "${phase_at}optimized: loop vectorized" phase_done "${out}")
string(REGEX MATCHALL "${phase_at}missed: couldn't vectorize loop" phase_missed "${out}")
list(LENGTH setup_done n_setup)
list(LENGTH setup_missed n_setup_missed)
list(LENGTH phase_done n_phase)
list(LENGTH phase_missed n_phase_missed)

# A vectorised loop is reported once per vector width it got (main loop and
# epilogue), so the counts are lower bounds.
math(EXPR want_phase "2 * ${PHASE_BODIES}")
get_filename_component(name "${SOURCE}" NAME)
string(CONCAT summary "${name}, -march=${ARCH}: set-up loops vectorised ${n_setup}, missed ${n_setup_missed}; "
            "step/verdict loops vectorised ${n_phase} (want at least ${want_phase}), missed ${n_phase_missed}")
if(n_setup EQUAL 0 OR n_setup_missed GREATER 0 OR n_phase LESS want_phase OR n_phase_missed GREATER 0)
  message(FATAL_ERROR "${summary}\n${out}")
endif()
message(STATUS "${summary}")
