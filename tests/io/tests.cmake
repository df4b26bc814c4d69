# Tests of subsystem 1: timer, configuration file and assignment checks.
velkor_test(io_tests velkor64-core
  io/timer_test.cpp
  io/config_test.cpp
  io/ini_reader_test.cpp
  io/assignment_check_test.cpp)
target_compile_definitions(io_tests PRIVATE VELKOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The clock's first read, in a process where nothing else has read it.
velkor_test(io_timer_cache_tests velkor64-core io/timer_cache_test.cpp)

# The assignment messages of the Wagstaff builds print "W".
velkor_test(io_wagstaff_tests velkor64-wagstaff-core io/assignment_check_test.cpp)

# Checkpoint files of the 420-class Mersenne and the 4620-class Wagstaff rule.
velkor_test(io_checkpoint_tests velkor64-core io/checkpoint_test.cpp)
velkor_test(io_checkpoint_moreclasses_tests velkor64-wagstaff-moreclasses-core io/checkpoint_test.cpp)
