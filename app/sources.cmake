list(APPEND VELKOR_SOURCES
  app/assignment_loop.cpp
  app/assignment_loop_program.cpp
  app/command_line.cpp
  app/device_setup.cpp
  app/startup.cpp
  app/selftest.cpp
  app/selftest_tf.cpp
  app/selftest_table_mersenne.cpp
  app/selftest_table_wagstaff.cpp
  app/stop_signals.cpp)
