// Tests of the clock: the counter split into seconds and microseconds, the
// elapsed-time arithmetic, the whole-millisecond sleep, the step counting of
// the timer report and the sleep report.
#include "io/timer.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "io/io_test_util.h"

namespace {

// One row of the split table: a raw tick count and the ticks per second go in, whole seconds and
// the truncated microseconds come out. For 12345678901 ticks at 1000000000 per second, 12 seconds
// leave 345678901 ticks, which is 345678 microseconds.
struct counter_case {
  int64_t counter;
  int64_t frequency;
  int32_t seconds;
  int32_t microseconds;
};

TEST(Timer, CounterSplitsIntoSecondsAndMicroseconds) {
  const counter_case cases[] = {
      {0, 1000000000, 0, 0},
      {999999999, 1000000000, 0, 999999},
      {1000000000, 1000000000, 1, 0},
      {1999999999, 1000000000, 1, 999999},
      {12345678901, 1000000000, 12, 345678},
      {9999999, 10000000, 0, 999999},    // a 10 MHz counter
      {25000005, 10000000, 2, 500000},   // 5000005 ticks = 500000.5 us, truncated
      {3579544, 3579545, 0, 999999},     // 3579544 / 3.579545 = 999999.72
      {7159090 + 1789772, 3579545, 2, 499999},  // 1789772 / 3.579545 = 499999.86
      {123456789, 0, 0, 0},              // no counter: time zero, no division by 0
  };
  for (const counter_case& c : cases) {
    const timestamp t = timestamp_from_counter(c.counter, c.frequency);
    EXPECT_EQ(t.seconds, c.seconds) << c.counter << " at " << c.frequency;
    EXPECT_EQ(t.microseconds, c.microseconds) << c.counter << " at " << c.frequency;
  }
}

TEST(Timer, MicrosecondsStayBelowOneMillion) {
  const int64_t frequencies[] = {1000, 1000000, 3579545, 10000000, 14318180, 1000000000, 2900000000};
  for (int64_t f : frequencies) {
    for (int64_t r = 0; r < 2000; r++) {
      // Every counter lies within second 7. For r below 1000 the offset runs up from 0; from 1000
      // on it runs down from f - 1, the last tick before second 8, where rounding up would give
      // 1000000 microseconds. At f = 1000 the two ranges cover the same ticks.
      const int64_t counter = 7 * f + (r < 1000 ? r : f - 1 - (r - 1000));  // both ends of a second
      const timestamp t = timestamp_from_counter(counter, f);
      EXPECT_EQ(t.seconds, 7);
      EXPECT_GE(t.microseconds, 0);
      EXPECT_LT(t.microseconds, 1000000) << counter << " at " << f;
    }
  }
  // The same bounds on the live clock. ASSERT ends the test at the first bad reading, so a broken
  // clock does not print up to 100000 failures.
  for (int i = 0; i < 100000; i++) {
    timestamp t;
    EXPECT_EQ(read_hires_clock(&t), 0);
    ASSERT_GE(t.microseconds, 0);
    ASSERT_LT(t.microseconds, 1000000);
  }
}

// The elapsed time is unsigned, so a reading before the start wraps modulo 2^64: from {10, 0} to
// {9, 999999} is -1 microsecond, which becomes UINT64_MAX.
struct diff_case {
  timestamp from;
  timestamp to;
  uint64_t elapsed;
};

TEST(Timer, ElapsedArithmetic) {
  const diff_case cases[] = {
      {{5, 999999}, {6, 1}, 2},                   // across a second boundary
      {{123, 456}, {123, 456}, 0},                // the same reading
      {{0, 0}, {100, 500000}, 100500000},
      {{7, 500000}, {8, 499999}, 999999},
      {{10, 0}, {9, 999999}, UINT64_MAX},         // a reading before the start
      {{10, 0}, {0, 0}, UINT64_MAX - 10000000 + 1},
      // Widened before the arithmetic: no 32-bit overflow.
      {{INT32_MIN, 0}, {INT32_MAX, 999999}, 4294967295ull * 1000000 + 999999},
  };
  for (const diff_case& c : cases) {
    EXPECT_EQ(timestamp_diff_us(&c.from, &c.to), c.elapsed)
        << "{" << c.from.seconds << "," << c.from.microseconds << "} -> {" << c.to.seconds << ","
        << c.to.microseconds << "}";
  }
}

// Other tests in this program may have read the clock already, so the frequency before the call
// cannot be checked here, only that it is positive afterwards.
TEST(Timer, NullPointerOnlyCachesTheFrequency) {
  EXPECT_EQ(read_hires_clock(nullptr), 0);
  EXPECT_GT(hires_clock_frequency(), 0);
}

TEST(Timer, ElapsedTimeNeverRunsBackwards) {
  timestamp start;
  EXPECT_EQ(timer_start(&start), 0);
  uint64_t previous = 0;
  for (int i = 0; i < 100000; i++) {
    const uint64_t e = timer_elapsed_us(&start);
    ASSERT_GE(e, previous);
    // A reading slightly before the start would wrap to nearly 2^64 and still pass the comparison
    // with the previous one; this upper bound catches it.
    ASSERT_LT(e, uint64_t{1} << 62);  // not wrapped below the start
    previous = e;
  }
}

// The result includes the cost of the clock calls and any delay in waking up, so callers can use
// it only as a lower bound check.
uint64_t microseconds_slept(uint32_t usec) {
  timestamp start;
  timer_start(&start);
  my_usleep(usec);
  return timer_elapsed_us(&start);
}

// How long a sleep lasts beyond its request depends on the machine's load, so
// only the request is checked exactly; the sleep itself never ends early.
TEST(Timer, SleepsWholeMilliseconds) {
  const struct {
    uint32_t usec;
    uint32_t milliseconds;
  } cases[] = {{0, 0}, {1, 0}, {999, 0}, {1000, 1}, {1999, 1}, {2000, 2}, {5999, 5}, {128000, 128},
               {UINT32_MAX, 4294967}};
  for (const auto& c : cases) EXPECT_EQ(my_usleep_milliseconds(c.usec), c.milliseconds) << c.usec;
  // Only short requests are really slept; UINT32_MAX would take over an hour. The bound uses the
  // truncated request: 1999 must last at least 1000 microseconds, and 999 has a bound of 0.
  for (uint32_t usec : {999u, 1000u, 1999u, 2000u, 5999u}) {
    EXPECT_GE(microseconds_slept(usec), uint64_t{my_usleep_milliseconds(usec)} * 1000) << usec;
  }
}

struct steps_case {
  const char* name;
  std::vector<uint64_t> readings;
  timer_steps expected;  // readings, negative, zero, positive, smallest, biggest, previous
};

TEST(Timer, StepCounting) {
  // Each step is the difference from the previous reading, which starts at 0. In "mixed", 3 is a
  // step of 3, the second 3 a zero step, 2 a negative step and 10 a step of 8, so the smallest is
  // 3 and the biggest 8. The negative step changes neither, but it does move the previous reading
  // to 2.
  const steps_case cases[] = {
      {"first reading 0 is a zero step", {0}, {1, 0, 1, 0, 1000000, 0, 0}},
      {"first reading above 0 is a positive step", {5}, {1, 0, 0, 1, 5, 5, 5}},
      {"mixed", {3, 3, 2, 10}, {4, 1, 1, 2, 3, 8, 10}},
      {"no step below a second leaves the smallest at 1000000", {2000000}, {1, 0, 0, 1, 1000000, 2000000, 2000000}},
      {"a step of exactly a second", {1000000, 1000001}, {2, 0, 0, 2, 1, 1000000, 1000001}},
      {"a wrapped reading is a positive step", {4, UINT64_MAX, 1}, {3, 1, 0, 2, 4, UINT64_MAX - 4, 1}},
  };
  for (const steps_case& c : cases) {
    // The counts accumulate across calls, so each case needs a fresh start value.
    timer_steps steps = timer_steps_init();
    for (uint64_t e : c.readings) timer_steps_add(&steps, e);
    EXPECT_EQ(steps.readings, c.expected.readings) << c.name;
    EXPECT_EQ(steps.negative_steps, c.expected.negative_steps) << c.name;
    EXPECT_EQ(steps.zero_steps, c.expected.zero_steps) << c.name;
    EXPECT_EQ(steps.positive_steps, c.expected.positive_steps) << c.name;
    EXPECT_EQ(steps.smallest_step, c.expected.smallest_step) << c.name;
    EXPECT_EQ(steps.biggest_step, c.expected.biggest_step) << c.name;
    EXPECT_EQ(steps.previous, c.expected.previous) << c.name;
  }
}

TEST(Timer, StepReportLines) {
  // The values follow the field order given at steps_case. The last one, the previous reading, has
  // no line in the report.
  const timer_steps steps{12345678, 0, 17, 12345661, 1, 213, 10000001};
  const std::string out = captured_stdout([&] { timer_steps_print(&steps); });
  EXPECT_EQ(out,
            "  12345678 time measurements within ten seconds\n"
            "  negative steps: 0\n"
            "  zero steps:     17\n"
            "  positive steps: 12345661\n"
            "  smallest (non-zero) time step: 1usec\n"
            "  biggest time step:             213usec\n");
}

// Runs the real report once (about eight seconds).
TEST(Timer, SleepReport) {
  const std::string out = captured_stdout([] { sleep_test(); });
  const std::vector<std::string> lines = split_lines(out);
  // Eight lines match the requests doubling from 1000 to 128000. A wrong count stops the test
  // before any line is parsed.
  ASSERT_EQ(lines.size(), 8u) << out;
  unsigned expected_usec = 1000;
  for (const std::string& line : lines) {
    unsigned usec;
    unsigned long long t_min, t_max, t_avg;
    // All four conversions must succeed, or the variables used below would be left unset.
    ASSERT_EQ(std::sscanf(line.c_str(), "my_usleep(%u): t_min = %lluus, t_max = %lluus, t_avg = %lluus", &usec, &t_min,
                          &t_max, &t_avg),
              4)
        << line;
    // sscanf skips blanks before a number and so accepts any padding. Printing the parsed values
    // again with fixed widths and comparing the text checks the padding too.
    char again[128];
    std::snprintf(again, sizeof again, "my_usleep(%6u): t_min = %6lluus, t_max = %6lluus, t_avg = %6lluus", usec, t_min,
                  t_max, t_avg);
    EXPECT_EQ(line, again);  // the field widths
    EXPECT_EQ(usec, expected_usec);
    EXPECT_GE(t_min, usec);  // a sleep of usec / 1000 whole milliseconds lasts at least that long
    EXPECT_LE(t_min, t_avg) << line;
    EXPECT_LE(t_avg, t_max) << line;
    expected_usec *= 2;
  }
}

}  // namespace
