// The k range of a stage: from the bit levels, narrowed to a window around a
// known factor in the self-test modes, k_min brought down to a multiple of
// NUM_CLASSES.
#pragma once

#include <cstdint>

struct k_range {
  uint64_t k_min;  // a multiple of NUM_CLASSES
  uint64_t k_max;
};

// Width step W of the self-test window: 4 W wide around k_hint.
uint64_t selftest_window_step(int32_t selftest_type);

// The range of candidates 2k * exponent + 1 from 2^bit_min to 2^bit_max. With
// window set (self-test modes) it is cut to the window of k_hint shifted down
// by offset, never beyond the stage's own range.
k_range stage_k_range(uint32_t exponent, int32_t bit_min, int32_t bit_max, bool window, uint64_t k_hint,
                      int32_t selftest_type, int32_t offset);
