# Engine: kernel identifiers, kernel arguments, the kernel table, the stage
# driver with its class filter, k range and kernel choice, the CPU sieve, the
# GPU-sieve and CPU-sieve class drivers with their factor lines, and the
# trial-factoring kernel units.
list(APPEND VELKOR_SOURCES
  engine/kernel_id.cpp
  engine/kernel_preinit.cpp
  engine/kernel_table.cpp
  engine/gs_class_driver.cpp
  engine/cpu_sieve.cpp
  engine/cpu_class_driver.cpp
  engine/class_factors.cpp
  engine/classes.cpp
  engine/kernel_choice.cpp
  engine/stage_range.cpp
  engine/selftest_verdict.cpp
  engine/time_summary.cpp
  engine/tf.cpp)
list(APPEND VELKOR_KERNEL_SOURCES
  engine/tf_72bit.cu
  engine/tf_96bit.cu
  engine/tf_75bit.cu
  engine/tf_barrett96.cu
  engine/tf_barrett96_gs.cu)
