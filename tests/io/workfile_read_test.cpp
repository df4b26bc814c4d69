// Tests of taking the first valid assignment from the work file: which line
// is taken, the warnings with their line numbers, the edge exponents of the
// assignment check, and the results for empty, unusable and missing files.
#include <gtest/gtest.h>

#include <string>

#include "io/io_test_util.h"
#include "io/workfile.h"
#include "test_names.h"

namespace {

#ifdef WAGSTAFF
// The refusal warnings name the number with this letter, so the expected texts follow the build
// and the same cases serve both.
const std::string prefix = "W";
#else
const std::string prefix = "M";
#endif

// Expected warning for a skipped line. Lines count from 1, and blank and comment lines count too
// although they give no warning themselves.
std::string ignoring(int line, const char* reason) {
  return "WARNING: ignoring line " + std::to_string(line) + " in \"worktodo.txt\"! Reason: " + reason + "\n";
}
// Expected two-line warning for a well-formed assignment whose values are refused. The nine spaces
// line the second line up with the text behind "WARNING: ". In the cases it comes before the
// matching "invalid data" warning of ignoring().
std::string refused(const char* warning, const std::string& what) {
  return std::string("WARNING: ") + warning + "\n         Ignoring TF " + prefix + what + "!\n";
}

// One work file and what reading it must give. The three numbers are compared only when status is
// WORK_OK; the other cases fill them with 0.
struct read_case {
  const char* name;
  std::string file;
  work_status status;
  uint32_t exponent;  // when WORK_OK
  int32_t bit_min;
  int32_t bit_max;
  std::string output;  // at verbosity 1
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

// WithParamInterface only supplies GetParam() and is no test class itself, so the fixture has to
// come from the other base.
class NextAssignment : public in_temp_dir, public testing::WithParamInterface<read_case> {};

TEST_P(NextAssignment, TakesTheFirstValidLine) {
  const read_case& c = GetParam();
  write_file("worktodo.txt", c.file);
  // The file is written once and read twice: verbosity may change the output but neither the
  // status nor the numbers.
  for (int32_t verbosity : {0, 1}) {
    // Start values that no case expects and that differ from each other, so a missing, stray or
    // swapped write shows up.
    uint32_t exponent = 11;
    int32_t bit_min = 12;
    int32_t bit_max = 13;
    work_status status = WORK_OK;
    const std::string out = captured_stdout(
        [&] { status = get_next_assignment("worktodo.txt", &exponent, &bit_min, &bit_max, verbosity); });
    EXPECT_EQ(status, c.status);
    // At verbosity 0 even the warnings about ignored lines must be absent.
    EXPECT_EQ(out, verbosity == 0 ? "" : c.output) << "verbosity " << verbosity;
    if (c.status == WORK_OK) {
      EXPECT_EQ(exponent, c.exponent);
      EXPECT_EQ(bit_min, c.bit_min);
      EXPECT_EQ(bit_max, c.bit_max);
    } else {  // the outputs stay unwritten
      EXPECT_EQ(exponent, 11u);
      EXPECT_EQ(bit_min, 12);
      EXPECT_EQ(bit_max, 13);
    }
  }
}

// 23 characters plus 100 make 123, too long for a line. The numbers in front are valid, so only
// the length can be the reason for ignoring it.
const std::string long_line = "Factor=1000003,60,61 //" + std::string(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, NextAssignment,
    testing::Values(
        read_case{"first_line", "Factor=1000003,60,61\nFactor=1000033,61,62\n", WORK_OK, 1000003, 60, 61, ""},
        read_case{"empty_file", "", WORK_NO_VALID_ASSIGNMENT, 0, 0, 0, ""},
        read_case{"only_blank_and_comments", "\n// a\n  \\\\ b\n\t\n", WORK_NO_VALID_ASSIGNMENT, 0, 0, 0, ""},
        read_case{"every_reason_with_its_line_number",
                  "// note\n\nTest=1\nFactor=1000003,60\nFactor=1000003,61,61\n" + long_line +
                      "\nFactor=1000033,60,61 // taken\n",
                  WORK_OK, 1000033, 60, 61,
                  ignoring(3, "doesn't begin with Factor=") + ignoring(4, "invalid format") +
                      ignoring(5, "invalid data") + ignoring(6, "line is too long")},
        read_case{"tab_in_swallowed_rest_is_a_line", long_line + "\tbroken\nFactor=1000003,60,65\n", WORK_OK, 1000003,
                  60, 65, ignoring(1, "line is too long") + ignoring(2, "doesn't begin with Factor=")},
        read_case{"refused_lines_only", "Factor=100000,60,61\nFactor=1000003,0,61\n", WORK_NO_VALID_ASSIGNMENT, 0, 0, 0,
                  refused("exponent is not prime!", "100000 from 2^60 to 2^61") + ignoring(1, "invalid data") +
                      refused("bit_min < 1 doesn't make sense!", "1000003 from 2^0 to 2^61") +
                      ignoring(2, "invalid data")},
        read_case{"smallest_exponent", "Factor=99991,60,61\nFactor=100003,60,61\n", WORK_OK, 100003, 60, 61,
                  refused("exponents < 100000 are not supported!", "99991 from 2^60 to 2^61") +
                      ignoring(1, "invalid data")},
        read_case{"k_max_at_bit_max_95", "Factor=1150806841,94,95\nFactor=1150806911,94,95\n", WORK_OK, 1150806911,
                  94, 95,
                  refused("k_max > 2^63.9 is not supported!", "1150806841 from 2^94 to 2^95") +
                      ignoring(1, "invalid data")},
        read_case{"k_max_at_bit_max_82", "Factor=140477,81,82\nFactor=140521,81,82\n", WORK_OK, 140521, 81, 82,
                  refused("k_max > 2^63.9 is not supported!", "140477 from 2^81 to 2^82") +
                      ignoring(1, "invalid data")},
        read_case{"key_and_lower_case_keyword", "factor=N/A,M1000003,60,61\n", WORK_OK, 1000003, 60, 61, ""},
        read_case{"no_line_end_at_the_end", "// x\nFactor=1000003,60,61", WORK_OK, 1000003, 60, 61, ""}),
    name_field{});

class NextAssignmentFile : public in_temp_dir {};

// No work file is written here, so the open has to fail. Unlike the warnings about lines, this
// message appears at verbosity 0 as well.
TEST_F(NextAssignmentFile, MissingFileIsReportedAtEveryVerbosity) {
  for (int32_t verbosity : {0, 1}) {
    uint32_t exponent = 0;
    int32_t bit_min = 0;
    int32_t bit_max = 0;
    // Starts as the success value, so the expected failure can only come from the call.
    work_status status = WORK_OK;
    const std::string out =
        captured_stdout([&] { status = get_next_assignment("worktodo.txt", &exponent, &bit_min, &bit_max, verbosity); });
    EXPECT_EQ(status, WORK_OPEN_FAILED);
    EXPECT_EQ(out, "Can't open workfile worktodo.txt\n");
  }
}

}  // namespace
