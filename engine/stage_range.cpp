// The window starts 2 W below the W-aligned block holding k_hint and ends 2 W
// above that block's start, both moved down by the random offset. The
// arithmetic wraps modulo 2^64 on purpose: a k_hint too small for the lower
// bound wraps to a huge start, which the comparisons then ignore.
#include "engine/stage_range.h"

#include "app/params.h"
#include "engine/classes.h"

uint64_t selftest_window_step(int32_t selftest_type) {
  const uint64_t step = selftest_type == 2 ? 5000000000ull : 50000000ull;
#ifdef MORE_CLASSES
  return step * 10;
#else
  return step;
#endif
}

k_range stage_k_range(uint32_t exponent, int32_t bit_min, int32_t bit_max, bool window, uint64_t k_hint,
                      int32_t selftest_type, int32_t offset) {
  k_range range = {calculate_k(exponent, bit_min), calculate_k(exponent, bit_max)};
  if (window) {
    const uint64_t w = selftest_window_step(selftest_type);
    const uint64_t start = k_hint - static_cast<uint64_t>(offset) - (k_hint % w) - 2 * w;
    if (start <= k_hint && start > range.k_min) range.k_min = start;
    const uint64_t end = start + 4 * w;
    if (end >= k_hint && (end < range.k_max || range.k_max < range.k_min)) range.k_max = end;
  }
  range.k_min = range.k_min / NUM_CLASSES * NUM_CLASSES;
  return range;
}
