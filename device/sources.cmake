if(VELKOR_BACKEND STREQUAL "host")
  list(APPEND VELKOR_SOURCES
    device/host/fault_injection.cpp
    device/host/runtime_host.cpp
    device/host/stream_queue.cpp
    device/host/worker_pool.cpp)
else()
  list(APPEND VELKOR_SOURCES device/cuda/runtime_cuda.cpp)
endif()
