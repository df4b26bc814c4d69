# GPU sieve tests, for both class counts (420, and 4620 with MORE_CLASSES).
set(GPUSIEVE_TEST_SOURCES gpusieve/tables_test.cpp gpusieve/sieve_test.cpp)
velkor_test(gpusieve_tests velkor64-core ${GPUSIEVE_TEST_SOURCES})
velkor_test(gpusieve_moreclasses_tests velkor64-wagstaff-moreclasses-core ${GPUSIEVE_TEST_SOURCES})
