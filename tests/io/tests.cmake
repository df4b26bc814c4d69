# Tests of subsystem 1: timer, configuration file, assignment checks, work
# file, checkpoints and the output lines.
velkor_test(io_tests velkor64-core
  io/timer_test.cpp
  io/config_test.cpp
  io/ini_reader_test.cpp
  io/assignment_check_test.cpp
  io/workfile_line_test.cpp
  io/workfile_read_test.cpp
  io/workfile_rewrite_test.cpp
  io/add_file_test.cpp
  io/factor_lines_test.cpp
  io/progress_line_test.cpp
  io/lines_variant_test.cpp)
target_compile_definitions(io_tests PRIVATE VELKOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The clock's first read, in a process where nothing else has read it.
velkor_test(io_timer_cache_tests velkor64-core io/timer_cache_test.cpp)

# The assignment messages, work-file warnings and output lines of the Wagstaff
# builds print "W".
velkor_test(io_wagstaff_tests velkor64-wagstaff-core io/assignment_check_test.cpp io/workfile_read_test.cpp
  io/lines_variant_test.cpp)

# The output lines count 960 needed classes with MORE_CLASSES.
velkor_test(io_moreclasses_tests velkor64-wagstaff-moreclasses-core io/lines_variant_test.cpp)

# Refused renames and deletes, and a full disk, during the work-file rewrites.
velkor_test(io_workfile_fault_tests velkor64-core io/workfile_fault_test.cpp)

# The rewrites killed at seeded points by SIGKILL, through a helper program.
add_executable(io_workfile_crash_child io/workfile_crash_child.cpp)
target_link_libraries(io_workfile_crash_child PRIVATE velkor64-core)
velkor_test(io_workfile_crash_tests velkor64-core io/workfile_crash_test.cpp)
add_dependencies(io_workfile_crash_tests io_workfile_crash_child)

# Checkpoint files of the 420-class Mersenne and the 4620-class Wagstaff rule.
velkor_test(io_checkpoint_tests velkor64-core io/checkpoint_test.cpp)
velkor_test(io_checkpoint_moreclasses_tests velkor64-wagstaff-moreclasses-core io/checkpoint_test.cpp)
