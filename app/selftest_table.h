// The self-test's table of known factors q = 2*k*p + 1, one per row, as three
// parallel arrays by case number: 2^bit_min <= q < 2^(bit_min+1). Mersenne
// builds hold factors of 2^p-1, Wagstaff builds factors of 2^p+1.
#pragma once

#include <cstdint>

#ifdef WAGSTAFF
inline constexpr int SELFTEST_CASES = 1591;
#else
inline constexpr int SELFTEST_CASES = 2867;
#endif

// Rows of the short test, in the order in which they run.
inline constexpr int SELFTEST_SHORT_CASES = 9;
#ifdef WAGSTAFF
inline constexpr int selftest_short_rows[SELFTEST_SHORT_CASES] = {26, 1000, 1078, 1290, 1291, 1292, 1566, 1577, 1588};
#else
inline constexpr int selftest_short_rows[SELFTEST_SHORT_CASES] = {2, 25, 57, 70, 88, 106, 1547, 1552, 1556};
#endif

extern const uint32_t selftest_exponent[SELFTEST_CASES];
extern const int32_t selftest_bit_min[SELFTEST_CASES];
extern const uint64_t selftest_k[SELFTEST_CASES];
