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
# The GPU-sieve kernels' candidate phases vectorise in AVX-512 and AVX2 builds
# (plain x86-64 leaves the one-bit-stage Barrett steps scalar: SSE2 has no
# vector form of their 64-bit arithmetic).
foreach(unit "tf_barrett96_gs:6" "tf_96bit:2" "tf_75bit:2")
  string(REPLACE ":" ";" parts "${unit}")
  list(GET parts 0 name)
  list(GET parts 1 bodies)
  foreach(arch x86-64-v4 x86-64-v3)
    add_test(NAME engine_gs_vectorized_${name}_${arch}
      COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DSOURCE=${PROJECT_SOURCE_DIR}/engine/${name}.cu
              -DINCLUDE=${PROJECT_SOURCE_DIR} -DARCH=${arch} -DPHASE_BODIES=${bodies}
              -P ${CMAKE_CURRENT_LIST_DIR}/gs_check_vectorized.cmake)
  endforeach()
endforeach()
