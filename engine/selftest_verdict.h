// The self-test's verdict on one class: did the result buffer report the
// known factor q = 2 * k_hint * exponent + 1 exactly once?
#pragma once

#include <cstdint>

// RET_SELFTEST_PASSED, RET_SELFTEST_NO_FACTOR or RET_SELFTEST_WRONG_FACTOR for
// the result buffer res (RES layout) of a class run by kernel. Prints the
// failure lines, and in MODE_SELFTEST_FULL also the pass line.
int selftest_verdict(const uint32_t* res, uint32_t exponent, uint64_t k_hint, int kernel, int mode);
