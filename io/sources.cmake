# Subsystem 1: timer, configuration file, assignment checks and the output lines.
list(APPEND VELKOR_SOURCES
  io/timer.cpp
  io/config.cpp
  io/assignment_check.cpp
  io/checkpoint.cpp
  io/results_file.cpp
  io/factor_lines.cpp
  io/progress_line.cpp)
