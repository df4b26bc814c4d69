list(APPEND VELKOR_SOURCES app/startup.cpp)
