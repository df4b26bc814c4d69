# Compiles a kernel unit as the core library does (-O3, -fopenmp-simd) for one
# -march with -fopt-info-vec-all, and fails unless g++ vectorised the thread
# loops of the candidate test in every kernel body of the unit: the set-up
# phase (reported at the line of `ph.setup` in gs_kernel.h for a GPU-sieve
# body, in tf_cpu_kernel.h for a CPU-sieve one) and the step and verdict
# phases, which g++ reports at their first statement, the per-thread load in
# tf_thread_store.h. Every such loop of the unit must be vectorised, none
# reported as missed.
# Arguments: -DCOMPILER= -DSOURCE= -DINCLUDE= -DARCH=
#            -DGS_BODIES= -DCPU_BODIES= (GPU- and CPU-sieve kernel bodies in the unit)
#            -DDEFINES= (optional, comma-separated macros, e.g. WAGSTAFF)
foreach(arg COMPILER SOURCE INCLUDE ARCH GS_BODIES CPU_BODIES)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "gs_check_vectorized: -D${arg}= missing")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../vectorization_report.cmake)
set(flags -O3 -DNDEBUG -fopt-info-vec-all)
if(DEFINES)
  string(REPLACE "," ";" defines "${DEFINES}")
  foreach(d IN LISTS defines)
    list(APPEND flags -D${d})
  endforeach()
endif()
vectorization_report("${COMPILER}" "${SOURCE}" "${INCLUDE}" "${ARCH}" "${flags}" out)

# A vectorised loop is reported once per vector width it got (main loop and
# epilogue), so the counts of vectorised loops are lower bounds.
set(failed FALSE)
set(summary "")
foreach(body gs_kernel.h:${GS_BODIES} tf_cpu_kernel.h:${CPU_BODIES})
  string(REPLACE ":" ";" parts "${body}")
  list(GET parts 0 header)
  list(GET parts 1 bodies)
  if(bodies EQUAL 0)
    continue()
  endif()
  first_line_matching("${INCLUDE}/engine/${header}" "VK_THREADS\\(t\\).*ph\\.setup\\(" setup_line)
  string(REPLACE "." "\\." header_re "${header}")
  set(setup_at "${header_re}:${setup_line}:[0-9]+: ")
  string(REGEX MATCHALL "${setup_at}optimized: loop vectorized" setup_done "${out}")
  string(REGEX MATCHALL "${setup_at}missed: couldn't vectorize loop" setup_missed "${out}")
  list(LENGTH setup_done n_setup)
  list(LENGTH setup_missed n_setup_missed)
  string(APPEND summary "set-up loops (${header}) vectorised ${n_setup} (want at least ${bodies}), "
         "missed ${n_setup_missed}; ")
  if(n_setup LESS bodies OR n_setup_missed GREATER 0)
    set(failed TRUE)
  endif()
endforeach()

set(phase_at "tf_thread_store\\.h:[0-9]+:[0-9]+: ")
string(REGEX MATCHALL "${phase_at}optimized: loop vectorized" phase_done "${out}")
string(REGEX MATCHALL "${phase_at}missed: couldn't vectorize loop" phase_missed "${out}")
list(LENGTH phase_done n_phase)
list(LENGTH phase_missed n_phase_missed)
math(EXPR want_phase "2 * (${GS_BODIES} + ${CPU_BODIES})")
if(n_phase LESS want_phase OR n_phase_missed GREATER 0)
  set(failed TRUE)
endif()

get_filename_component(name "${SOURCE}" NAME)
string(CONCAT summary "${name}, -march=${ARCH} ${DEFINES}: ${summary}"
       "step/verdict loops vectorised ${n_phase} (want at least ${want_phase}), missed ${n_phase_missed}")
if(failed)
  message(FATAL_ERROR "${summary}\n${out}")
endif()
message(STATUS "${summary}")
