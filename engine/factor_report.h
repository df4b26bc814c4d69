// Reporting a factor into the result buffer RES: word 0 counts the factors of
// the class (an increment that wraps to 0 at 10000), words 1..30 hold the
// first RES_MAX_FACTORS of them, three words each, most significant first.
// Several launches on different streams report into one buffer at once.
#pragma once

#include <cstdint>

#include "app/params.h"
#include "device/kernel.h"

inline constexpr uint32_t RES_COUNT_WRAP = 10000;

VK_DEVICE void report_factor(uint32_t* RES, uint32_t hi, uint32_t mid, uint32_t lo) {
  const uint32_t index = vk_atomic_inc(&RES[0], RES_COUNT_WRAP);
  if (index < RES_MAX_FACTORS) {
    RES[1 + 3 * index] = hi;
    RES[2 + 3 * index] = mid;
    RES[3 + 3 * index] = lo;
  }
}
