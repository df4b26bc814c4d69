// The time summary: which pieces appear (decided by the estimate), their
// widths, and the estimated total after a restart.
#include "engine/time_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "app/params.h"
#include "io/io_test_util.h"

namespace {

struct summary_case {
  const char* label;
  uint64_t ms;
  // Zero in every row below, which selects the single "total time spent" line instead of the two
  // lines printed after a restart.
  int restart_count;
  const char* text;
};

TEST(TimeSummary, PiecesByTheEstimate) {
  // The values isolate carries between units: 90061001 ms is 86400000 + 3600000 + 60000 + 1001, so
  // each piece reads 1. One-digit and two-digit days together pin the padding to two characters.
  const summary_case cases[] = {
      {"milliseconds", 7, 0, "tf(): total time spent:  0.007s\n\n"},
      {"exactly a minute: the comparison is strict", 60000, 0, "tf(): total time spent:  0.000s\n\n"},
      {"past a minute", 61001, 0, "tf(): total time spent:  1m  1.001s\n\n"},
      {"hours", 3600001, 0, "tf(): total time spent:  1h  0m  0.001s\n\n"},
      {"days", 90061001, 0, "tf(): total time spent: 1d  1h  1m  1.001s\n\n"},
      {"many days", 12 * 86400000ull + 23 * 3600000ull + 59 * 60000ull + 59999, 0,
       "tf(): total time spent: 12d 23h 59m 59.999s\n\n"},
  };
  for (const summary_case& c : cases) {
    EXPECT_EQ(captured_stdout([&] { print_time_summary(c.ms, c.restart_count); }), c.text) << c.label;
  }
}

TEST(TimeSummary, EstimateAfterARestart) {
  const int half = NUM_CLASSES_TESTED / 2;
  // Half the classes took 50000 ms, so the estimate doubles to 100000 ms. That passes a minute, so
  // the elapsed line shows "0m" too, although its own time is shorter.
  EXPECT_EQ(captured_stdout([&] { print_time_summary(50000, half); }),
            "tf(): time spent since restart:    0m 50.000s\n"
            "      estimated total time spent:  1m 40.000s\n\n");
  // A quarter of the classes remains, so 1001 ms scales by 4 to 4004 ms; under a minute, neither
  // line shows minutes.
  const int three_quarters = NUM_CLASSES_TESTED * 3 / 4;
  EXPECT_EQ(captured_stdout([&] { print_time_summary(1001, three_quarters); }),
            "tf(): time spent since restart:    1.001s\n"
            "      estimated total time spent:  4.004s\n\n");
}

// A checkpoint that covered every needed class leaves nothing to
// extrapolate from: no estimate line.
TEST(TimeSummary, NoEstimateWhenNothingRanAfterTheRestart) {
  EXPECT_EQ(captured_stdout([] { print_time_summary(3, NUM_CLASSES_TESTED); }),
            "tf(): time spent since restart:    0.003s\n\n");
}

}  // namespace
