velkor_test(app_tests velkor64-core app/startup_test.cpp app/startup_failure_test.cpp app/run_program.cpp)
# The end-to-end tests run all six programs.
add_dependencies(app_tests velkor-64 velkor-64-wagstaff velkor-64-wagstaff-moreclasses)
if(VELKOR_BUILD_32BIT)
  add_dependencies(app_tests velkor-32 velkor-32-wagstaff velkor-32-wagstaff-moreclasses)
  target_compile_definitions(app_tests PRIVATE VELKOR_BUILT_32BIT)
endif()

# Start-up's device and version checks, on devices given by their properties.
velkor_test(app_device_checks_tests velkor64-core app/device_checks_test.cpp)
