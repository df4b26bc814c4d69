# The GPU sieve: host-side tables and set-up, and the kernel unit with the
# three sieve kernels and their launches.
list(APPEND VELKOR_SOURCES
  gpusieve/setup.cpp
  gpusieve/tables.cpp
  gpusieve/tiny_soe.cpp)
list(APPEND VELKOR_KERNEL_SOURCES
  gpusieve/gpusieve.cu)
