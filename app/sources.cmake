list(APPEND VELKOR_SOURCES
  app/command_line.cpp
  app/device_setup.cpp
  app/startup.cpp
  app/stop_signals.cpp)
