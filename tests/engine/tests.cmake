# Engine tests: one line per test executable. The kernel tests run in a
# Mersenne and a Wagstaff build (the residue test differs).
velkor_test(engine_kernel_args_tests velkor64-core engine/kernel_args_tests.cpp)
velkor_test(engine_tf_residue_tests velkor64-core engine/tf_residue_tests.cpp)
velkor_test(engine_tf_verdict_tests velkor64-core engine/tf_verdict_tests.cpp)
velkor_test(engine_tf_verdict_wagstaff_tests velkor64-wagstaff-core engine/tf_verdict_tests.cpp)
velkor_test(engine_tf_kernel_tests velkor64-core engine/tf_kernel_launch_tests.cpp)
velkor_test(engine_tf_kernel_wagstaff_tests velkor64-wagstaff-core engine/tf_kernel_launch_tests.cpp)
velkor_test(engine_gs_kernel_tests velkor64-core engine/gs_kernel_tests.cpp)
velkor_test(engine_gs_kernel_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/gs_kernel_tests.cpp)
velkor_test(engine_gs_barrett_tests velkor64-core engine/gs_barrett_tests.cpp)
velkor_test(engine_gs_barrett_wagstaff_tests velkor64-wagstaff-core engine/gs_barrett_tests.cpp)
velkor_test(engine_gs_check_ptxas_tests velkor64-core engine/gs_check_ptxas_tests.cpp)
velkor_test(engine_lane_shift_tests velkor64-core engine/lane_shift_tests.cpp)
# The GPU's carry chains of the steps, run by a PTX interpreter against GMP.
velkor_test(engine_step_chain_tests velkor64-core engine/step_chain_tests.cpp)
# Every kernel unit's candidate phases (set-up, step, verdict) vectorise in
# AVX-512, AVX2 and plain x86-64 (SSE2) builds; the Wagstaff verdict once
# more on x86-64. Unit:GPU-sieve bodies:CPU-sieve bodies.
foreach(unit "tf_barrett96_gs:6:0" "tf_barrett96:0:6" "tf_96bit:1:1" "tf_75bit:1:1" "tf_72bit:0:1")
  string(REPLACE ":" ";" parts "${unit}")
  list(GET parts 0 name)
  list(GET parts 1 gs_bodies)
  list(GET parts 2 cpu_bodies)
  foreach(arch x86-64-v4 x86-64-v3 x86-64)
    add_test(NAME engine_vectorized_${name}_${arch}
      COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DSOURCE=${PROJECT_SOURCE_DIR}/engine/${name}.cu
              -DINCLUDE=${PROJECT_SOURCE_DIR} -DARCH=${arch} -DGS_BODIES=${gs_bodies} -DCPU_BODIES=${cpu_bodies}
              -P ${CMAKE_CURRENT_LIST_DIR}/gs_check_vectorized.cmake)
  endforeach()
endforeach()
add_test(NAME engine_vectorized_tf_96bit_x86-64_wagstaff
  COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DSOURCE=${PROJECT_SOURCE_DIR}/engine/tf_96bit.cu
          -DINCLUDE=${PROJECT_SOURCE_DIR} -DARCH=x86-64 -DGS_BODIES=1 -DCPU_BODIES=1 -DDEFINES=WAGSTAFF
          -P ${CMAKE_CURRENT_LIST_DIR}/gs_check_vectorized.cmake)
# Class filter and k range for the three class rules; the kernel choice.
velkor_test(engine_classes_tests velkor64-core engine/classes_tests.cpp)
velkor_test(engine_classes_wagstaff_tests velkor64-wagstaff-core engine/classes_tests.cpp)
velkor_test(engine_classes_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/classes_tests.cpp)
velkor_test(engine_kernel_choice_tests velkor64-core engine/kernel_choice_tests.cpp)
# The stage driver against scripted class drivers, for 420 and 4620 classes.
velkor_test(engine_tf_stage_tests velkor64-core engine/tf_stage_tests.cpp)
velkor_test(engine_tf_stage_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/tf_stage_tests.cpp)
velkor_test(engine_time_summary_tests velkor64-core engine/time_summary_tests.cpp)
velkor_test(engine_time_summary_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/time_summary_tests.cpp)
# GPU-sieve class drivers: passes, lines and checks with a recording launcher;
# the real kernels against GMP in each residue test and class count.
velkor_test(engine_gs_class_driver_tests velkor64-core engine/gs_class_driver_tests.cpp)
velkor_test(engine_gs_class_driver_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/gs_class_driver_tests.cpp)
velkor_test(engine_gs_class_factor_tests velkor64-core engine/gs_class_factor_tests.cpp)
velkor_test(engine_gs_class_factor_wagstaff_tests velkor64-wagstaff-core engine/gs_class_factor_tests.cpp)
velkor_test(engine_gs_class_factor_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/gs_class_factor_tests.cpp)
# Whole stages with the GPU sieve's class drivers against a GMP search.
velkor_test(engine_tf_search_tests velkor64-core engine/tf_search_tests.cpp)
velkor_test(engine_tf_search_wagstaff_tests velkor64-wagstaff-core engine/tf_search_tests.cpp)
velkor_test(engine_tf_search_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/tf_search_tests.cpp)
velkor_test(engine_stage_range_tests velkor64-core engine/stage_range_tests.cpp)
velkor_test(engine_stage_range_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/stage_range_tests.cpp)
velkor_test(engine_cpu_sieve_tests velkor64-core engine/cpu_sieve_tests.cpp)
velkor_test(engine_cpu_sieve_wagstaff_tests velkor64-wagstaff-core engine/cpu_sieve_tests.cpp)
velkor_test(engine_cpu_sieve_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/cpu_sieve_tests.cpp)
velkor_test(engine_cpu_class_driver_tests velkor64-core engine/cpu_class_driver_tests.cpp engine/output_line_doubles.cpp)
velkor_test(engine_cpu_class_driver_wagstaff_tests velkor64-wagstaff-core engine/cpu_class_driver_tests.cpp engine/output_line_doubles.cpp)
velkor_test(engine_cpu_class_driver_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/cpu_class_driver_tests.cpp engine/output_line_doubles.cpp)
velkor_test(engine_cpu_stage_tests velkor64-core engine/cpu_stage_tests.cpp engine/output_line_doubles.cpp)
velkor_test(engine_cpu_stage_wagstaff_tests velkor64-wagstaff-core engine/cpu_stage_tests.cpp engine/output_line_doubles.cpp)
velkor_test(engine_cpu_stage_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/cpu_stage_tests.cpp engine/output_line_doubles.cpp)
