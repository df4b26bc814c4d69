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

file(STRINGS "${INCLUDE}/engine/gs_kernel.h" lines)
set(line_no 0)
set(setup_line 0)
foreach(line IN LISTS lines)
  math(EXPR line_no "${line_no} + 1")
  if(line MATCHES "VK_THREADS\\(t\\).*ph\\.setup\\(" AND setup_line EQUAL 0)
    set(setup_line ${line_no})
  endif()
endforeach()
if(setup_line EQUAL 0)
  message(FATAL_ERROR "no set-up thread loop in gs_kernel.h")
endif()

execute_process(
  COMMAND "${COMPILER}" -x c++ -std=c++17 -O3 -DNDEBUG -fopenmp-simd -march=${ARCH} -fopt-info-vec-all
          "-I${INCLUDE}" -S -o /dev/null "${SOURCE}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling ${SOURCE} for -march=${ARCH} failed:\n${out}")
endif()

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
