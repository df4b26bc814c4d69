// The clock's frequency is read at its first use, also through a null
// pointer. A program of its own, so that no other test has read the clock.
#include <gtest/gtest.h>

#include "io/timer.h"

TEST(TimerCache, FirstNullReadCachesTheFrequency) {
  EXPECT_EQ(hires_clock_frequency(), 0);
  EXPECT_EQ(read_hires_clock(nullptr), 0);
  const int64_t frequency = hires_clock_frequency();
  EXPECT_GT(frequency, 0);
  timestamp t{-1, -1};
  EXPECT_EQ(read_hires_clock(&t), 0);
  EXPECT_EQ(hires_clock_frequency(), frequency);  // read once, then kept
  EXPECT_GE(t.seconds, 0);
  EXPECT_GE(t.microseconds, 0);
}
