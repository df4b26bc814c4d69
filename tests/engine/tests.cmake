# Engine tests: one line per test executable. The kernel tests run in a
# Mersenne and a Wagstaff build (the residue test differs).
velkor_test(engine_kernel_args_tests velkor64-core engine/kernel_args_tests.cpp)
velkor_test(engine_tf_residue_tests velkor64-core engine/tf_residue_tests.cpp)
velkor_test(engine_tf_kernel_tests velkor64-core engine/tf_kernel_launch_tests.cpp)
velkor_test(engine_tf_kernel_wagstaff_tests velkor64-wagstaff-core engine/tf_kernel_launch_tests.cpp)
velkor_test(engine_gs_kernel_tests velkor64-core engine/gs_kernel_tests.cpp)
velkor_test(engine_gs_kernel_moreclasses_tests velkor64-wagstaff-moreclasses-core engine/gs_kernel_tests.cpp)
velkor_test(engine_gs_barrett_tests velkor64-core engine/gs_barrett_tests.cpp)
velkor_test(engine_gs_barrett_wagstaff_tests velkor64-wagstaff-core engine/gs_barrett_tests.cpp)
velkor_test(engine_gs_check_ptxas_tests velkor64-core engine/gs_check_ptxas_tests.cpp)
