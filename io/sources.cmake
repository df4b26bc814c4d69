# Subsystem 1: timer, configuration file and assignment checks.
list(APPEND VELKOR_SOURCES
  io/timer.cpp
  io/config.cpp
  io/assignment_check.cpp
  io/checkpoint.cpp)
