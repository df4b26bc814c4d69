# The device tests that need none of the host backend's own controls (its
# debug block order, its fault injection), compiled by nvcc in the cuda build
# so that the kernels and the portable header they use stay valid CUDA. A
# build check only: without a GPU they cannot run. Build with
# `ninja device_tests_nvcc_check`.
find_package(GTest QUIET)
if(GTest_FOUND)
  set(dev_dir ${CMAKE_CURRENT_LIST_DIR})
  add_library(device_tests_nvcc_check OBJECT EXCLUDE_FROM_ALL
    ${dev_dir}/atomics_test.cu
    ${dev_dir}/stream_test.cu
    ${dev_dir}/multiword_kernel.cu)
  target_link_libraries(device_tests_nvcc_check PRIVATE velkor64-core GTest::gtest)
  target_include_directories(device_tests_nvcc_check PRIVATE ${PROJECT_SOURCE_DIR})
  # Test kernels whose thread loop leaves the thread index unused.
  target_compile_options(device_tests_nvcc_check PRIVATE -diag-suppress=177,550)
  # One image and its PTX suffice to show that it compiles.
  set_property(TARGET device_tests_nvcc_check PROPERTY CUDA_ARCHITECTURES 75)
endif()
