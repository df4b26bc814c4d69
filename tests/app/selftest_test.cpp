// The self-test's counting, kernel order and report, driven by a recording
// stand-in for the stage driver that passes every call except those it is
// told to fail. The kernels come from the real kernel choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/mystuff.h"
#include "app/selftest.h"
#include "app/selftest_table.h"
#include "engine/kernel_id.h"
#include "engine/tf.h"

namespace {

// Checks which calls selftest_with makes, how it counts their verdicts and how it words its
// report. A test adjusts mystuff and rec in the fixture and calls run, which captures standard
// output while selftest_with calls recording_stage. That function reaches the recorder through the
// global active, logs one stage_call and returns either the pass code or the one failure asked
// for. The tests then compare the log with the table arrays and the captured text with a report
// built from the expected counts.
struct stage_call {
  uint32_t exponent;
  int bit_min, bit_max_assignment, bit_max_stage;
  int class_hint;
  uint64_t k_hint;
  int kernel;
};

// What the stand-in saw and what it answers.
struct recorder {
  std::vector<stage_call> calls;
  // Counted from 0, so the default of -1 matches no call and every call passes.
  int fail_call = -1;   // index of the call that gets fail_result
  int fail_result = RET_SELFTEST_PASSED;
};
// The stage driver is a plain function with no context argument, so the recorder has to be
// reachable from a global. It points into the running fixture and is valid only between SetUp and
// TearDown.
recorder* active = nullptr;

// The index is taken before the call is logged, and the call is logged before it is answered. A
// failing call therefore appears in the log too: fail_call = 3 leaves four entries when the run
// stops there.
int recording_stage(mystuff_t* m, int class_hint, uint64_t k_hint, int kernel) {
  const int n = static_cast<int>(active->calls.size());
  active->calls.push_back({m->exponent, m->bit_min, m->bit_max_assignment, m->bit_max_stage, class_hint, k_hint, kernel});
  return n == active->fail_call ? active->fail_result : RET_SELFTEST_PASSED;
}

struct run_result {
  int result;
  std::string out;
};

// Every test gets a fresh fixture with the GPU sieve off and an empty recorder. Tests that run
// more than once on the same fixture must clear rec.calls themselves.
class Selftest : public ::testing::Test {
 protected:
  void SetUp() override {
    mystuff->gpu_sieving = 0;
    mystuff->gpu_sieve_min_exp = 1055144;  // the default GPUSievePrimes' minimum
    // A fixed value lets the failing tests compare the offset line as exact text.
    mystuff->selftest_random_offset = 12345;
    active = &rec;
  }
  void TearDown() override { active = nullptr; }

  // The self-test runs first and the capture is closed after it, so out holds just what
  // selftest_with printed.
  run_result run(int type) {
    ::testing::internal::CaptureStdout();
    const int r = selftest_with(mystuff, type, recording_stage);
    return {r, ::testing::internal::GetCapturedStdout()};
  }

  // owner has to be declared before mystuff, because members are initialised in declaration order
  // and mystuff copies its pointer.
  std::unique_ptr<mystuff_t> owner = std::make_unique<mystuff_t>();
  mystuff_t* mystuff = owner.get();
  recorder rec;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

#ifdef WAGSTAFF
constexpr bool wagstaff_table = true;
constexpr int short_calls_cpu_sieve = 56, short_calls_gpu_sieve = 109;
#else
// A constant beside the macro lets the full-run test choose its expected count with an ordinary
// expression.
constexpr bool wagstaff_table = false;
constexpr int short_calls_cpu_sieve = 55, short_calls_gpu_sieve = 107;
#endif

}  // namespace

TEST_F(Selftest, ShortTestPassesWithCallsPerSieve) {
  for (int gpu_sieving : {0, 1}) {
    SCOPED_TRACE(gpu_sieving ? "GPU sieve" : "CPU sieve");
    // Both passes share one recorder; without this the second count would include the calls of the
    // first.
    rec.calls.clear();
    mystuff->gpu_sieving = gpu_sieving;
    const run_result r = run(SELFTEST_SHORT);
    const int expected = gpu_sieving ? short_calls_gpu_sieve : short_calls_cpu_sieve;
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(static_cast<int>(rec.calls.size()), expected);
    // The whole output is compared, so this also shows that a passing short test prints no row
    // headings, no kernel table and no zero counts for failures.
    const std::string report = "Selftest statistics\n"
                               "  number of tests           " + std::to_string(expected) + "\n"
                               "  successfull tests         " + std::to_string(expected) + "\n"
                               "\n"
                               "selftest PASSED!\n\n";
    EXPECT_EQ(r.out, report);
  }
}

TEST_F(Selftest, EachCallIsAOneBitStageAroundTheFactorInItsClass) {
  mystuff->gpu_sieving = 1;
  run(SELFTEST_SHORT);
  ASSERT_FALSE(rec.calls.empty());
  // row moves on only when the exponent changes, because one row is called once for each of its
  // kernels and those calls share the exponent.
  int row = 0;
  for (const stage_call& c : rec.calls) {
    while (selftest_exponent[selftest_short_rows[row]] != c.exponent) ++row;
    const int i = selftest_short_rows[row];
    EXPECT_EQ(c.k_hint, selftest_k[i]);
    EXPECT_EQ(c.bit_min, selftest_bit_min[i]);
    // Row 2 of the Mersenne table, for example, has bit_min 67, so its stage runs from 67 to 68
    // bits and both upper limits are 68.
    EXPECT_EQ(c.bit_max_assignment, selftest_bit_min[i] + 1);
    EXPECT_EQ(c.bit_max_stage, selftest_bit_min[i] + 1);
#ifdef MORE_CLASSES
    EXPECT_EQ(c.class_hint, static_cast<int>(selftest_k[i] % 4620));
#else
    // The class is the remainder of k: row 2 has k = 2822192209735, which is 115 modulo 420.
    EXPECT_EQ(c.class_hint, static_cast<int>(selftest_k[i] % 420));
#endif
  }
  EXPECT_EQ(row, SELFTEST_SHORT_CASES - 1) << "every short row runs, in order";
}

#ifndef WAGSTAFF
// Kernel order of single rows with the GPU sieve on: the worked examples.
struct row_kernels {
  const char* name;
  int row;
  std::vector<int> kernels;
};

void PrintTo(const row_kernels& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base next
// to the one from Selftest.
class SelftestRowKernels : public Selftest, public ::testing::WithParamInterface<row_kernels> {};

TEST_P(SelftestRowKernels, RunInReverseProbeOrder) {
  mystuff->gpu_sieving = 1;
  run(SELFTEST_SHORT);
  std::vector<int> kernels;
  for (const stage_call& c : rec.calls) {
    // Calls are picked by exponent and kept in call order, so the comparison covers both which
    // kernels run and their sequence.
    if (c.exponent == selftest_exponent[GetParam().row]) kernels.push_back(c.kernel);
  }
  EXPECT_EQ(kernels, GetParam().kernels);
}

// Row 2 runs each of the kernel ids 1 to 17 once, while the two rows at 92 and 94 bits are left
// with ids 11 and 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, SelftestRowKernels,
    ::testing::Values(row_kernels{"Row2Bit67AllKernels", 2, {10, 11, 1, 2, 3, 12, 13, 14, 15, 16, 17, 4, 5, 6, 7, 8, 9}},
                      row_kernels{"Row1552Bit92", 1552, {11, 3}},
                      row_kernels{"Row1556Bit94TopLevel", 1556, {11, 3}}),
    [](const ::testing::TestParamInfo<row_kernels>& info) { return std::string(info.param.name); });

// The fixture leaves the GPU sieve off, so row 1556, which has two kernels in the cases above,
// must get exactly one here.
TEST_F(Selftest, TopBitLevelWithoutGpuSieveRunsOnlyThe95BitKernel) {
  run(SELFTEST_SHORT);
  std::vector<int> kernels;
  for (const stage_call& c : rec.calls) {
    if (c.exponent == selftest_exponent[1556]) kernels.push_back(c.kernel);
  }
  EXPECT_EQ(kernels, std::vector<int>{KERNEL_95BIT_MUL32});
}
#endif

// A failing verdict of one call: counted under its line, verdict FAILED with
// the random offset, result 1; the other calls still run.
struct failure_case {
  const char* name;
  int result;
  // The label with its padding; the test appends the count, which is 1 because a single call
  // fails.
  const char* count_line;
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class SelftestFailure : public Selftest, public ::testing::WithParamInterface<failure_case> {};

TEST_P(SelftestFailure, CountsItAndFails) {
  // The eighth call fails, in the middle of the run, so the full call count below shows that later
  // calls still took place. With 55 calls the report must say 54 successes.
  rec.fail_call = 7;
  rec.fail_result = GetParam().result;
  const run_result r = run(SELFTEST_SHORT);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(static_cast<int>(rec.calls.size()), short_calls_cpu_sieve);
  const std::string n = std::to_string(short_calls_cpu_sieve);
  const std::string report = "Selftest statistics\n"
                             "  number of tests           " + n + "\n"
                             "  successfull tests         " + std::to_string(short_calls_cpu_sieve - 1) + "\n" +
                             GetParam().count_line + "1\n"
                             "\n"
                             "selftest FAILED!\n"
                             "  random selftest offset was: 12345\n\n";
  EXPECT_EQ(r.out, report);
}

// The value -1 covers the fallback: a result that is none of the known codes gets its own line and
// still fails the self-test.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, SelftestFailure,
    ::testing::Values(failure_case{"WrongFactor", RET_SELFTEST_WRONG_FACTOR, "  wrong factor reported     "},
                      failure_case{"NoFactor", RET_SELFTEST_NO_FACTOR, "  no factor found           "},
                      failure_case{"InvalidMode", -1, "  unknown return value      "}),
    [](const ::testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// Unlike a wrong or absent factor, this error ends the run: three calls pass, the fourth returns
// the error, and no fifth is made. The code comes back unchanged instead of as 1, and nothing is
// printed.
TEST_F(Selftest, DeviceErrorStopsAtOnceWithoutStatistics) {
  rec.fail_call = 3;
  rec.fail_result = RET_CUDA_ERROR;
  const run_result r = run(SELFTEST_SHORT);
  EXPECT_EQ(r.result, RET_CUDA_ERROR);
  EXPECT_EQ(rec.calls.size(), 4u);
  EXPECT_EQ(r.out, "");
}

TEST_F(Selftest, FullTestHeadingsAndKernelTable) {
  rec.fail_call = 0;  // the first call, with the first row's first kernel
  rec.fail_result = RET_SELFTEST_WRONG_FACTOR;
  const run_result r = run(SELFTEST_FULL);
  EXPECT_EQ(r.result, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  const std::string total = std::to_string(SELFTEST_CASES);
  // front() on an empty vector is undefined, so the test has to stop here if nothing was printed.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "########## testcase 1/" + total + " ##########");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "########## testcase " + total + "/" + total + " ##########"), 1);
  // Headings count from 1, hence i + 1. A count of exactly 1 rules out a repeated heading as well
  // as an absent one; their order is not compared here.
  for (int i = 0; i < SELFTEST_CASES; ++i) {
    ASSERT_EQ(std::count(lines.begin(), lines.end(), "########## testcase " + std::to_string(i + 1) + "/" + total + " ##########"), 1) << i;
  }

  // Per-kernel counts from the calls the stand-in saw.
  int passed[KERNEL_ID_COUNT] = {}, failed[KERNEL_ID_COUNT] = {};
  // The conditional picks the array and the call's kernel id picks the slot, so call 0 lands in
  // failed and all others in passed.
  for (size_t i = 0; i < rec.calls.size(); ++i) ++(static_cast<int>(i) == rec.fail_call ? failed : passed)[rec.calls[i].kernel];
  const auto table = std::find(lines.begin(), lines.end(), "  kernel             | success |   fail");
  ASSERT_NE(table, lines.end());
  // The table needs its heading, the rule below it, one line per kernel id and at least one line
  // more; the indexing that follows relies on this.
  ASSERT_GT(lines.end() - table, 2 + KERNEL_ID_COUNT);
  EXPECT_EQ(table[1], "  -------------------+---------+-------");
  for (int id = 0; id < KERNEL_ID_COUNT; ++id) {
    char expected[80];
    std::snprintf(expected, sizeof expected, "  %-19s| %6d  | %6d", kernel_display_name(id), passed[id], failed[id]);
    EXPECT_EQ(table[2 + id], expected);
  }
  // The loop takes its names from kernel_display_name, so this literal pins the text and spacing
  // of one line independently. It also shows that no call ran with id 0.
  EXPECT_EQ(table[2], "  UNKNOWN kernel     |      0  |      0");
  // Negative indices look back from the heading: a blank line, and before it the count of the one
  // failed call.
  EXPECT_EQ(table[-1], "");
  EXPECT_EQ(table[-2], "  wrong factor reported     1");
  EXPECT_EQ(std::vector<std::string>(table + 2 + KERNEL_ID_COUNT, lines.end()),
            (std::vector<std::string>{"", "selftest FAILED!", "  random selftest offset was: 12345", ""}));
}

// Without the GPU sieve the full test makes as many calls as the table was
// laid out for; with it the GPU-sieve twins add at most as many again.
TEST_F(Selftest, FullTestRunsEveryRowInOrder) {
  // Filled by the pass without the GPU sieve and read by the next one, so the order 0, 1 of the
  // loop matters.
  int calls_cpu_sieve = 0;
  for (int gpu_sieving : {0, 1}) {
    SCOPED_TRACE(gpu_sieving ? "GPU sieve" : "CPU sieve");
    rec.calls.clear();
    mystuff->gpu_sieving = gpu_sieving;
    const run_result r = run(SELFTEST_FULL);
    EXPECT_EQ(r.result, 0);
    // A search instead of a full comparison, since the headings and statistics come before the
    // verdict.
    EXPECT_NE(r.out.find("selftest PASSED!\n\n"), std::string::npos);
    // Row by row: at least one call, each with the row's stage and a kernel
    // not yet run for it.
    size_t j = 0;
    // j walks through the log once while each row takes the calls that match it. If a row stands
    // twice in succession, its exponent, k and bit level are the same, and only the repeated
    // kernel shows where the second copy begins.
    for (int i = 0; i < SELFTEST_CASES; ++i) {
      std::vector<int> kernels;
      while (j < rec.calls.size() && rec.calls[j].exponent == selftest_exponent[i] && rec.calls[j].k_hint == selftest_k[i] &&
             rec.calls[j].bit_min == selftest_bit_min[i] &&
             std::find(kernels.begin(), kernels.end(), rec.calls[j].kernel) == kernels.end()) {
        kernels.push_back(rec.calls[j++].kernel);
      }
      ASSERT_FALSE(kernels.empty()) << "row " << i;
    }
    // A call left over means that some call matched no row at its place in the order.
    EXPECT_EQ(j, rec.calls.size());
    if (!gpu_sieving) {
      calls_cpu_sieve = static_cast<int>(rec.calls.size());
      // Over 2867 rows, 14717 calls are about five kernels per row; the 1591 Wagstaff rows average
      // about six. A change to the table or to the kernel choice can shift these totals.
      EXPECT_EQ(calls_cpu_sieve, wagstaff_table ? 9857 : 14717);
    } else {
      EXPECT_GT(static_cast<int>(rec.calls.size()), calls_cpu_sieve);
      EXPECT_LE(static_cast<int>(rec.calls.size()), 2 * calls_cpu_sieve);
    }
  }
}
