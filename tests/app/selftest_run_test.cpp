// End-to-end tests of the start-up self-test in the built programs: the
// number of calls with and without the GPU sieve in every deliverable, and a
// program whose stage driver fails one call.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/run_program.h"

namespace {

// Starts built programs in a scratch folder and compares the self-test part of their standard
// output line by line. Each test writes velkor.ini first, because the program reads its sieve
// setting from the working folder, then calls run_program and cuts the output with selftest_lines.
// The parameterised test checks passing runs against a table of expected call counts; the last
// test checks the report and exit code of a failing one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The lines from "running a simple selftest..." to the end.
std::vector<std::string> selftest_lines(const std::string& out) {
  // The marker line itself stays in as the first element. Without it the result is empty, so the
  // callers' assertions fail and print the output, where substr(npos) would throw.
  const size_t at = out.find("running a simple selftest...\n");
  return at == std::string::npos ? std::vector<std::string>{} : lines_of(out.substr(at));
}

struct short_case {
  const char* name;
  const char* program;
  int sieve_on_gpu;
  int tests;  // calls of the short test
};

// GoogleTest finds this overload by argument lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const short_case& c, std::ostream* os) { *os << c.name; }

class ShortSelftest : public ::testing::TestWithParam<short_case> {};

TEST_P(ShortSelftest, PassesWithItsCallCount) {
  const short_case& c = GetParam();
  scratch_dir dir;
  dir.write("velkor.ini", "SieveOnGPU=" + std::to_string(c.sieve_on_gpu) + "\n");
  const program_result r = run_program(program_path(c.program), {}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::string n = std::to_string(c.tests);
  // The last empty string is the blank line after the verdict: getline turns "PASSED!\n\n" into
  // the verdict and one empty line.
  const std::vector<std::string> expected = {"running a simple selftest...",
                                             "Selftest statistics",
                                             "  number of tests           " + n,
                                             "  successfull tests         " + n,
                                             "",
                                             "selftest PASSED!",
                                             ""};
  const std::vector<std::string> got = selftest_lines(r.out);
  // This must stop the test when the output is short, since begin() + expected.size() below would
  // run past the end. Only that many lines are compared, so whatever the program prints after its
  // verdict is left open here.
  ASSERT_GE(got.size(), expected.size()) << r.out;
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + expected.size()), expected) << r.out;
}

#ifdef VELKOR_WITH_32BIT
// The list begins with a comma because it is pasted directly after the last argument of Values;
// the empty variant leaves that list unchanged.
#define VELKOR_32BIT_SHORT_CASES                                                   \
  , short_case{"Velkor32CpuSieve", "velkor-32", 0, 55},                            \
      short_case{"Velkor32GpuSieve", "velkor-32", 1, 107},                         \
      short_case{"Velkor32WagstaffGpuSieve", "velkor-32-wagstaff", 1, 109},        \
      short_case{"Velkor32MoreClassesCpuSieve", "velkor-32-wagstaff-moreclasses", 0, 56}
#else
#define VELKOR_32BIT_SHORT_CASES
#endif

INSTANTIATE_TEST_SUITE_P(
    Deliverables, ShortSelftest,
    ::testing::Values(short_case{"Velkor64CpuSieve", "velkor-64", 0, 55}, short_case{"Velkor64GpuSieve", "velkor-64", 1, 107},
                      short_case{"WagstaffCpuSieve", "velkor-64-wagstaff", 0, 56},
                      short_case{"WagstaffGpuSieve", "velkor-64-wagstaff", 1, 109},
                      short_case{"MoreClassesCpuSieve", "velkor-64-wagstaff-moreclasses", 0, 56},
                      short_case{"MoreClassesGpuSieve", "velkor-64-wagstaff-moreclasses", 1, 109} VELKOR_32BIT_SHORT_CASES),
    [](const ::testing::TestParamInfo<short_case>& info) { return std::string(info.param.name); });

TEST(ShortSelftestFailure, WrongFactorEndsTheProgramWithExitOne) {
  scratch_dir dir;
  dir.write("velkor.ini", "SieveOnGPU=0\n");
  // A waiting assignment gives the program something to go on with, so the exact comparison at the
  // end shows that it stopped after the failed self-test.
  dir.write("worktodo.txt", "Factor=66362159,60,61\n");
  const program_result r = run_program(program_path("tests/selftest_wrong_factor_child"), {"-v", "2"}, dir.path());
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  const size_t at = r.out.find("  random selftest offset    ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The offset is taken from the program's own output and expected again in the verdict. The label
  // is 28 characters long, trailing spaces included, and stol stops at the first character after
  // the number.
  const std::string offset = std::to_string(std::stol(r.out.substr(at + 28)));
  // The counts have to add up: 54 successes and 1 wrong factor make the 55 calls of a run with the
  // sieve setting at 0.
  const std::vector<std::string> expected = {"running a simple selftest...",
                                             "Selftest statistics",
                                             "  number of tests           55",
                                             "  successfull tests         54",
                                             "  wrong factor reported     1",
                                             "",
                                             "selftest FAILED!",
                                             "  random selftest offset was: " + offset,
                                             ""};
  // Nothing follows the verdict: no assignment is taken.
  EXPECT_EQ(selftest_lines(r.out), expected) << r.out;
}

}  // namespace
