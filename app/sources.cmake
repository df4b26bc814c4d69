list(APPEND VELKOR_SOURCES
  app/command_line.cpp
  app/device_setup.cpp
  app/startup.cpp
  app/selftest.cpp
  app/selftest_tf.cpp
  app/selftest_table_mersenne.cpp
  app/selftest_table_wagstaff.cpp)
