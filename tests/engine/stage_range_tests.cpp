// The k range of a stage and the self-test window: the window never widens
// the stage, a small k_hint leaves the lower bound alone, and the upper bound
// is taken when the stage's own k_max lies below k_min.
#include "engine/stage_range.h"

#include <gtest/gtest.h>

#include "app/params.h"
#include "engine/classes.h"

namespace {

constexpr uint32_t p = 66362159;

uint64_t down_to_class_multiple(uint64_t k) { return k - k % NUM_CLASSES; }

TEST(StageRange, NormalModeIsTheBitLevelsBounds) {
  for (int bit_min : {1, 30, 60, 64, 70}) {
    const k_range r = stage_k_range(p, bit_min, bit_min + 1, false, 0, 1, 0);
    EXPECT_EQ(r.k_min, down_to_class_multiple(calculate_k(p, bit_min))) << bit_min;
    EXPECT_EQ(r.k_max, calculate_k(p, bit_min + 1)) << bit_min;
  }
}

TEST(StageRange, WindowStepsByTypeAndClassCount) {
  const uint64_t scale = NUM_CLASSES == 420 ? 1 : 10;
  EXPECT_EQ(selftest_window_step(1), 50000000ull * scale);
  EXPECT_EQ(selftest_window_step(2), 5000000000ull * scale);
}

struct window_case {
  const char* label;
  int bit_min, bit_max;
  uint64_t k_hint;
  int type;
  int offset;
};

// Window of 4 W from 2 W below the W-aligned block of k_hint, shifted down by
// the offset, cut to the stage; with the wrapped start ignored.
TEST(StageRange, SelfTestWindow) {
  const window_case cases[] = {
      {"inside a wide stage", 60, 70, 1234567890123ull, 1, 777},
      {"inside a wide stage, -st2", 60, 70, 12345678901234ull, 2, 5},
      {"hint too small: lower bound kept", 30, 64, 7000001, 1, 777},
      {"window inside a one-bit stage", 64, 65, 140000000000ull, 1, 0},
      {"hint at the stage's lower end: k_min kept", 64, 65, 139000000000ull, 1, 0},
      {"hint at the stage's upper end: k_max kept", 64, 65, 277900000000ull, 1, 0},
      {"stage's k_max below its k_min", 94, 97, 300000000000000ull, 1, 3},
  };
  for (const window_case& c : cases) {
    const uint64_t w = selftest_window_step(c.type);
    const uint64_t start = c.k_hint - c.offset - c.k_hint % w - 2 * w;  // may wrap
    const uint64_t end = start + 4 * w;
    uint64_t k_min = calculate_k(p, c.bit_min);
    uint64_t k_max = calculate_k(p, c.bit_max);
    const bool wrapped = c.k_hint < uint64_t(c.offset) + c.k_hint % w + 2 * w;
    if (!wrapped && start > k_min) k_min = start;
    if (end >= c.k_hint && (end < k_max || k_max < k_min)) k_max = end;
    const k_range r = stage_k_range(p, c.bit_min, c.bit_max, true, c.k_hint, c.type, c.offset);
    EXPECT_EQ(r.k_min, down_to_class_multiple(k_min)) << c.label;
    EXPECT_EQ(r.k_max, k_max) << c.label;
    EXPECT_LE(r.k_min, c.k_hint) << c.label;
    EXPECT_GE(r.k_max, c.k_hint) << c.label;
  }
}

}  // namespace
