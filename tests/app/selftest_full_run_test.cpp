// End-to-end run of the full self-test (-st) in the built programs: every
// row's heading, no failed call, the kernel table and the verdict, exit 0.
// Each run keeps every worker busy for minutes (about 3.5 for a Wagstaff
// program on 15 idle AVX-512 threads), so these tests are built only with
// VELKOR_FULL_SELFTEST_TESTS, which test.sh sets and runs one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_program.h"

namespace {

struct full_case {
  const char* name;
  const char* program;
  int rows;
};

void PrintTo(const full_case& c, std::ostream* os) { *os << c.name; }

class FullSelftest : public ::testing::TestWithParam<full_case> {};

TEST_P(FullSelftest, PassesEveryRow) {
  const full_case& c = GetParam();
  scratch_dir dir;
  dir.write("velkor.ini", "SieveOnGPU=1\n");
  const program_result r = run_program(program_path(c.program), {"-st"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);

  int next_row = 1, failed_lines = 0;
  for (const std::string& l : lines) {
    if (l == "########## testcase " + std::to_string(next_row) + "/" + std::to_string(c.rows) + " ##########") ++next_row;
    failed_lines += l.rfind("ERROR: selftest failed", 0) == 0;
  }
  EXPECT_EQ(next_row, c.rows + 1) << "headings of every row, in order";
  EXPECT_EQ(failed_lines, 0);
  const auto table = std::find(lines.begin(), lines.end(), "  kernel             | success |   fail");
  ASSERT_NE(table, lines.end());
  ASSERT_GE(lines.end() - table, 2 + 18 + 3);
  for (int id = 0; id < 18; ++id) EXPECT_EQ(table[2 + id].substr(table[2 + id].size() - 6), "     0") << table[2 + id];
  EXPECT_EQ(table[20], "");
  EXPECT_EQ(table[21], "selftest PASSED!");
}

INSTANTIATE_TEST_SUITE_P(Deliverables, FullSelftest,
                         ::testing::Values(full_case{"Velkor64", "velkor-64", 2867}, full_case{"Wagstaff", "velkor-64-wagstaff", 1591},
                                           full_case{"MoreClasses", "velkor-64-wagstaff-moreclasses", 1591}),
                         [](const ::testing::TestParamInfo<full_case>& info) { return std::string(info.param.name); });

}  // namespace
