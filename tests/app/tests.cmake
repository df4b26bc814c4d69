velkor_test(app_tests velkor64-core app/startup_test.cpp app/startup_failure_test.cpp app/run_program.cpp)
# The end-to-end tests run all six programs.
add_dependencies(app_tests velkor-64 velkor-64-wagstaff velkor-64-wagstaff-moreclasses)
if(VELKOR_BUILD_32BIT)
  add_dependencies(app_tests velkor-32 velkor-32-wagstaff velkor-32-wagstaff-moreclasses)
  target_compile_definitions(app_tests PRIVATE VELKOR_BUILT_32BIT)
endif()

# Start-up's device and version checks, on devices given by their properties.
velkor_test(app_device_checks_tests velkor64-core app/device_checks_test.cpp)

# The stop-signal handler in a child of its own.
add_executable(stop_signal_child app/stop_signal_child.cpp)
target_link_libraries(stop_signal_child PRIVATE velkor64-core)
velkor_test(app_stop_signals_tests velkor64-core app/stop_signals_test.cpp app/child_process.cpp app/run_program.cpp)
target_compile_definitions(app_stop_signals_tests PRIVATE STOP_SIGNAL_CHILD="$<TARGET_FILE:stop_signal_child>")
add_dependencies(app_stop_signals_tests stop_signal_child)
velkor_test(app_assignment_loop_tests velkor64-core app/assignment_loop_test.cpp)
# The whole program on real stages, stopped by signals and killed.
velkor_test(app_complete_run_tests velkor64-core app/complete_run_test.cpp app/child_process.cpp app/run_program.cpp)
add_dependencies(app_complete_run_tests velkor-64)
target_compile_definitions(app_complete_run_tests PRIVATE VELKOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The self-test's counting and its tables, in each kind of build.
foreach(variant "" "-wagstaff" "-wagstaff-moreclasses")
  velkor_test(selftest_tests${variant} velkor64${variant}-core app/selftest_test.cpp app/selftest_table_test.cpp)
endforeach()
# The generator of the tables (a tool, linked with GMP, never part of a program).
add_executable(selftest_table_gen ${PROJECT_SOURCE_DIR}/tools/selftest_table_gen.cpp)
target_include_directories(selftest_table_gen PRIVATE ${GMP_INCLUDE_DIR})
target_compile_options(selftest_table_gen PRIVATE -pthread)
target_link_libraries(selftest_table_gen PRIVATE ${GMP_LIBRARY} -pthread)

# The start-up self-test run by the programs, and failing in one.
add_executable(selftest_wrong_factor_child app/selftest_wrong_factor_child.cpp)
target_link_libraries(selftest_wrong_factor_child PRIVATE velkor64-core)
velkor_test(selftest_run_tests velkor64-core app/selftest_run_test.cpp app/run_program.cpp)
add_dependencies(selftest_run_tests selftest_wrong_factor_child velkor-64 velkor-64-wagstaff velkor-64-wagstaff-moreclasses)
if(VELKOR_BUILD_32BIT)
  add_dependencies(selftest_run_tests velkor-32 velkor-32-wagstaff velkor-32-wagstaff-moreclasses)
  target_compile_definitions(selftest_run_tests PRIVATE VELKOR_WITH_32BIT)
endif()

# The full self-test of three deliverables: minutes each, so only on request
# (test.sh asks for it and runs them after the other tests).
option(VELKOR_FULL_SELFTEST_TESTS "run the full self-test of the 64-bit programs as tests" OFF)
if(VELKOR_FULL_SELFTEST_TESTS)
  velkor_test(selftest_full_run_tests velkor64-core app/selftest_full_run_test.cpp app/run_program.cpp)
  add_dependencies(selftest_full_run_tests velkor-64 velkor-64-wagstaff velkor-64-wagstaff-moreclasses)
endif()
