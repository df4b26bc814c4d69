# Subsystem 1: timer, configuration file, assignment checks, work file,
# checkpoints and the output lines.
list(APPEND VELKOR_SOURCES
  io/timer.cpp
  io/config.cpp
  io/assignment_check.cpp
  io/checkpoint.cpp
  io/file_replace.cpp
  io/workfile_line.cpp
  io/workfile_read.cpp
  io/workfile_rewrite.cpp
  io/add_file.cpp
  io/results_file.cpp
  io/factor_lines.cpp
  io/progress_line.cpp)
