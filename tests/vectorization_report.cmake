# Helpers of the vectorisation checks (cmake -P scripts): where a thread loop
# stands in a source, and g++'s vectorisation report for one -march.

# out_var = number of the first line of `file` that matches `regex`, or fails.
function(first_line_matching file regex out_var)
  file(STRINGS "${file}" lines)
  set(line_no 0)
  foreach(line IN LISTS lines)
    math(EXPR line_no "${line_no} + 1")
    if(line MATCHES "${regex}")
      set(${out_var} ${line_no} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no line matching ${regex} in ${file}")
endfunction()

# out_var = what g++ reports for `source` compiled at -march=${arch} with
# -fopenmp-simd and `flags` (a list: the -O level, -fopt-info-vec-...);
# fails when the compile fails.
function(vectorization_report compiler source include arch flags out_var)
  execute_process(
    COMMAND "${compiler}" -x c++ -std=c++17 ${flags} -fopenmp-simd -march=${arch} "-I${include}" -S -o /dev/null
            "${source}"
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "compiling ${source} for -march=${arch} failed:\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
