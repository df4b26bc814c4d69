# Subsystem 1: timer, configuration file, assignment checks and work file.
list(APPEND VELKOR_SOURCES
  io/timer.cpp
  io/config.cpp
  io/assignment_check.cpp
  io/checkpoint.cpp
  io/file_replace.cpp
  io/workfile_line.cpp
  io/workfile_read.cpp
  io/workfile_rewrite.cpp
  io/add_file.cpp)
