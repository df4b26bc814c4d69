# Tests of the device layer and of the portable kernel header. They run test
# kernels of their own on the host backend, so they exist only there.
if(VELKOR_BACKEND STREQUAL "host")
  set(dev_dir ${CMAKE_CURRENT_LIST_DIR})
  set(dev_kernel_tests
    ${dev_dir}/atomics_test.cu
    ${dev_dir}/barrier_test.cu
    ${dev_dir}/fault_injection_test.cu
    ${dev_dir}/launch_test.cu
    ${dev_dir}/stream_test.cu)
  set_source_files_properties(${dev_kernel_tests} ${dev_dir}/multiword_kernel.cu ${dev_dir}/pool_start_test.cu
    ${dev_dir}/launch_memory_test.cu PROPERTIES LANGUAGE CXX)
  velkor_test(device_tests velkor64-core ${dev_kernel_tests}
    ${dev_dir}/intrinsics_test.cpp ${dev_dir}/memory_test.cpp ${dev_dir}/runtime_test.cpp)
  # The cuda backend's error map, checked against the toolkit's own error
  # names where the toolkit is installed (it needs no GPU).
  find_package(CUDAToolkit QUIET)
  if(CUDAToolkit_FOUND)
    velkor_test(device_error_map_tests velkor64-core ${dev_dir}/error_map_test.cpp)
    target_link_libraries(device_error_map_tests PRIVATE CUDA::cudart_static)
  endif()

  # The worker pool's start, in a process where nothing has started it.
  velkor_test(device_pool_start_tests velkor64-core ${dev_dir}/pool_start_test.cu)

  # A launch when memory runs out, in a process whose operator new can refuse.
  velkor_test(device_launch_memory_tests velkor64-core ${dev_dir}/launch_memory_test.cu)

  # The multiword kernel once per vector width (AVX-512, AVX2, SSE2), each in a
  # program of its own. Only the kernel's object gets that -march; the test
  # code, built like the core library, checks the processor before it runs
  # the kernel.
  foreach(arch x86-64-v4 x86-64-v3 x86-64)
    string(REPLACE "-" "_" id ${arch})
    add_library(multiword_kernel_${id} OBJECT ${dev_dir}/multiword_kernel.cu)
    target_include_directories(multiword_kernel_${id} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(multiword_kernel_${id} PRIVATE -Wall -Wextra -fopenmp-simd -march=${arch})

    set(test device_multiword_${id}_tests)
    velkor_test(${test} velkor64-core ${dev_dir}/multiword_test.cpp $<TARGET_OBJECTS:multiword_kernel_${id}>)
    target_compile_definitions(${test} PRIVATE MULTIWORD_ARCH="${arch}" MULTIWORD_SUITE=march_${id})

    add_test(NAME device_multiword_vectorized_${id}
      COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DSOURCE=${dev_dir}/multiword_kernel.cu
              -DINCLUDE=${PROJECT_SOURCE_DIR} -DARCH=${arch} -P ${dev_dir}/check_vectorized.cmake)
  endforeach()
endif()
