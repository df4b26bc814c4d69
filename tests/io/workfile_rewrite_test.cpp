// Tests of rewriting the work file after a stage: which lines a cleared
// assignment takes with it, the raised line in normal form, what each
// failure leaves on disk, and that kept lines stay byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/io_test_util.h"
#include "io/workfile.h"
#include "io/workfile_test_util.h"
#include "test_names.h"

namespace {

// The documented example, numbered from 1.
const std::vector<std::string> example = {
    "// my list\n",           "\n",
    "// for 1000003\n",       "Factor=1000003,60,61\n",
    "// for 1000033\n",       "// second note\n",
    "Factor=1000033,60,61\n", "Factor=1000037,60,61\n",
};

// Joins the chosen example lines in the order given, so a case can state its result by the numbers
// that remain. The numbers must lie in 1..8; the index is not checked.
std::string example_lines(std::initializer_list<int> numbers) {
  std::string text;
  for (int n : numbers) text += example[static_cast<size_t>(n - 1)];
  return text;
}

// One call of clear_assignment with the file before and after it. bit_min_new picks the mode:
// strictly between bit_min and bit_max it raises the line's lower level, as 61 does for 60 to 64;
// 0 or a value equal to either bound removes the assignment.
struct rewrite_case {
  const char* name;
  std::string before;
  uint32_t exponent;
  int32_t bit_min;
  int32_t bit_max;
  int32_t bit_min_new;
  std::string after;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const rewrite_case& c, std::ostream* os) { *os << c.name; }

class ClearAssignment : public in_temp_dir, public testing::WithParamInterface<rewrite_case> {};

TEST_P(ClearAssignment, RewritesTheWorkFile) {
  const rewrite_case& c = GetParam();
  write_file("worktodo.txt", c.before);
  EXPECT_EQ(clear_assignment("worktodo.txt", c.exponent, c.bit_min, c.bit_max, c.bit_min_new), WORK_OK);
  EXPECT_EQ(read_file("worktodo.txt"), c.after);
  // On success the temporary file has taken the work file's place, so nothing of that name may
  // remain.
  EXPECT_FALSE(exists("__worktodo__.tmp"));
}

// 153 characters stand before the tab, more than a line may have, and the tab lies in the part
// beyond the limit. The reader does not see this as one ordinary line, yet rewriting must copy all
// of it unchanged.
const std::string long_comment = "// " + std::string(150, 'c') + "\tend of it\n";

INSTANTIATE_TEST_SUITE_P(
    Files, ClearAssignment,
    testing::Values(
        rewrite_case{"comments_above_go_with_it", example_lines({1, 2, 3, 4, 5, 6, 7, 8}), 1000033, 60, 61, 0,
                     example_lines({1, 2, 3, 4, 8})},
        rewrite_case{"first_assignment_block_starts_behind_first_blank", example_lines({1, 2, 3, 4, 5, 6, 7, 8}),
                     1000003, 60, 61, 0, example_lines({1, 2, 5, 6, 7, 8})},
        rewrite_case{"first_assignment_without_blank_line", example_lines({1, 3, 4, 5, 6, 7, 8}), 1000003, 60, 61, 0,
                     example_lines({1, 3, 5, 6, 7, 8})},
        rewrite_case{"last_assignment", example_lines({1, 2, 3, 4, 5, 6, 7, 8}), 1000037, 60, 61, 0,
                     example_lines({1, 2, 3, 4, 5, 6, 7})},
        rewrite_case{"match_on_first_line", "Factor=1000003,60,61\n// after\n\nFactor=1000033,60,61\n", 1000003, 60,
                     61, 0, "// after\n\nFactor=1000033,60,61\n"},
        rewrite_case{"blank_and_comments_between_go_those_after_stay",
                     "Factor=1000003,60,61\n\n// x\nFactor=1000033,60,61\n\n// y\nFactor=1000037,60,61\n", 1000033, 60,
                     61, 0, "Factor=1000003,60,61\n\n// y\nFactor=1000037,60,61\n"},
        rewrite_case{"refused_assignment_bounds_the_block",
                     "// a\nFactor=100000,60,61\n// b\nFactor=1000003,60,61\n", 1000003, 60, 61, 0,
                     "// a\nFactor=100000,60,61\n"},
        rewrite_case{"malformed_line_goes_with_it", "Factor=1000033,60,61\nFactor=bad\n// b\nFactor=1000003,60,61\n",
                     1000003, 60, 61, 0, "Factor=1000033,60,61\n"},
        rewrite_case{"only_first_of_two_identical_lines", "Factor=1000003,60,61\nFactor=1000003,60,61\n", 1000003, 60,
                     61, 0, "Factor=1000003,60,61\n"},
        rewrite_case{"new_bit_min_equal_to_bit_min_clears", "Factor=1000003,60,64\n// z\n", 1000003, 60, 64, 60,
                     "// z\n"},
        rewrite_case{"new_bit_min_equal_to_bit_max_clears", "Factor=1000003,60,64\n// z\n", 1000003, 60, 64, 64,
                     "// z\n"},
        rewrite_case{"long_line_kept_whole", long_comment + "Factor=1000033,60,61\nFactor=1000003,60,61\n", 1000003,
                     60, 61, 0, long_comment + "Factor=1000033,60,61\n"},
        rewrite_case{"long_last_line_kept_whole", "Factor=1000003,60,61\n" + long_comment.substr(0, 140), 1000003, 60,
                     61, 0, long_comment.substr(0, 140)},
        // Raising the lower bit level: the line in normal form, its tail as read.
        rewrite_case{"raise_documented_example", "// note\n\nFactor=N/A, M1000003, 60, 64 // note\n// after\n", 1000003,
                     60, 64, 61, "// note\n\nFactor=N/A,1000003,61,64 // note\n// after\n"},
        rewrite_case{"raise_keeps_every_other_line",
                     "// a\n\nFactor=1000033,60,61\n// b\nFactor= +1000003 x, 60 ,64\t//c\n", 1000003, 60, 64, 62,
                     "// a\n\nFactor=1000033,60,61\n// b\nFactor=1000003,62,64\t//c\n"},
        rewrite_case{"raise_last_line_without_line_end", "Factor=1000003,60,64", 1000003, 60, 64, 63,
                     "Factor=1000003,63,64"},
        rewrite_case{"raise_keeps_crlf", "Factor=k,1000003,60,64 //w\r\n", 1000003, 60, 64, 61,
                     "Factor=k,1000003,61,64 //w\r\n"},
        rewrite_case{"raise_empty_key_of_three_commas", "factor=,1000003,60,64\n", 1000003, 60, 64, 61,
                     "Factor=1000003,61,64\n"}),
    name_field{});

class ClearAssignmentFailure : public in_temp_dir {};

// The work file is replaced only once a match was found, so without one it stays as it was and the
// unfinished copy remains beside it.
TEST_F(ClearAssignmentFailure, NoMatchLeavesTheWorkFileAndTheTemporaryCopy) {
  const std::string before = example_lines({1, 2, 3, 4, 5, 6, 7, 8});
  // Each case misses by one thing. The new level 60 lies strictly between 59 and 61, so the second
  // case runs in raise mode and fails only because the file says 60. The long line has 23 + 90 =
  // 113 characters, so its matching numbers do not count.
  struct {
    const char* name;
    std::string file;
    uint32_t exponent;
    int32_t bit_min, bit_max, bit_min_new;
  } cases[] = {
      {"bit_max_differs", before, 1000033, 60, 62, 0},
      {"bit_min_differs_in_raise_mode", before, 1000033, 59, 61, 60},
      {"long_line_is_no_assignment", "Factor=1000003,60,61 //" + std::string(90, 'x') + "\n", 1000003, 60, 61, 0},
      {"empty_work_file", "", 1000003, 60, 61, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("worktodo.txt", c.file);
    EXPECT_EQ(clear_assignment("worktodo.txt", c.exponent, c.bit_min, c.bit_max, c.bit_min_new),
              WORK_ASSIGNMENT_MISSING);
    EXPECT_EQ(read_file("worktodo.txt"), c.file);
    EXPECT_TRUE(exists("__worktodo__.tmp"));
    // The cases share one directory, so whatever an earlier case left in the temporary file must
    // be gone as well: it has to be written anew, not appended to.
    if (c.file.empty()) {
      EXPECT_EQ(read_file("__worktodo__.tmp"), "");
    }
  }
}

// The work file has to be opened before the temporary one is created; in the other order this
// failure would leave an empty temporary file behind.
TEST_F(ClearAssignmentFailure, MissingWorkFileTouchesNothing) {
  EXPECT_EQ(clear_assignment("worktodo.txt", 1000003, 60, 61, 0), WORK_WORKFILE_OPEN_FAILED);
  EXPECT_FALSE(exists("worktodo.txt"));
  EXPECT_FALSE(exists("__worktodo__.tmp"));
}

TEST_F(ClearAssignmentFailure, TemporaryFileThatCannotBeOpenedLeavesTheWorkFile) {
  write_file("worktodo.txt", "Factor=1000003,60,61\n");
  // A directory of that name makes opening the file for writing fail whatever the user's rights,
  // which withdrawn permissions would not do for root.
  std::filesystem::create_directory("__worktodo__.tmp");
  EXPECT_EQ(clear_assignment("worktodo.txt", 1000003, 60, 61, 0), WORK_TEMPFILE_OPEN_FAILED);
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=1000003,60,61\n");
}

class ClearAssignmentPlace : public in_temp_dir {};

// The temporary file lies beside the work file, so the rename stays within
// one file system; the work file keeps its permission bits.
TEST_F(ClearAssignmentPlace, TemporaryFileBesideTheWorkFileAndModeKept) {
  std::filesystem::create_directory("sub");
  write_file("sub/worktodo.txt", "Factor=1000003,60,61\nFactor=1000033,60,61\n");
  // An unusual mode that a newly created file would hardly get from a common umask, so finding it
  // again means that it was carried over.
  ASSERT_EQ(chmod("sub/worktodo.txt", 0604), 0);
  std::filesystem::create_directory("__worktodo__.tmp");  // in the way, were it used
  EXPECT_EQ(clear_assignment("sub/worktodo.txt", 1000003, 60, 61, 0), WORK_OK);
  EXPECT_EQ(read_file("sub/worktodo.txt"), "Factor=1000033,60,61\n");
  struct stat st;
  ASSERT_EQ(stat("sub/worktodo.txt", &st), 0);
  // The mask drops the file type from st_mode and leaves the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_FALSE(exists("sub/__worktodo__.tmp"));
}

// Normal-form numbers can be longer than written; the tail then gives way so
// that the raised line is still read as an assignment.
TEST_F(ClearAssignmentPlace, RaisedLineStaysWithinTheLengthLimit) {
  // 99 characters; bit_min 9 raised to 10 adds one.
  write_file("worktodo.txt", "Factor=1000003,9,64 //" + std::string(77, 'n') + "\nFactor=1000033,60,61\n");
  // 22 characters and 77 n make 99. Raising 9 to 10 would give 100, so one n is cut and the line
  // is back at 99. The check inside the lambda runs while the output is being captured.
  std::string out = captured_stdout([] { EXPECT_EQ(clear_assignment("worktodo.txt", 1000003, 9, 64, 10), WORK_OK); });
  EXPECT_NE(out.find("WARNING: the comment of Factor=1000003,10,64 was shortened"), std::string::npos) << out;
  const std::string after = read_file("worktodo.txt");
  EXPECT_EQ(after, "Factor=1000003,10,64 //" + std::string(76, 'n') + "\nFactor=1000033,60,61\n");
  // Reads the result back through the line parser: equal text alone would not show that the
  // shortened line still counts as an assignment.
  const auto lines = parse_all(after);
  // Stops the test here on a wrong count, since the next checks index the first element.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].status, LINE_OK);
  EXPECT_EQ(lines[0].record.bit_min, 10);

  // 98 characters: the raised line fits, and nothing is said.
  write_file("worktodo.txt", "Factor=1000003,9,64 //" + std::string(76, 'n') + "\n");
  // One character less to begin with: 98 grows to exactly 99, the longest line that needs no cut,
  // so all 76 n stay.
  out = captured_stdout([] { EXPECT_EQ(clear_assignment("worktodo.txt", 1000003, 9, 64, 10), WORK_OK); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_file("worktodo.txt"), "Factor=1000003,10,64 //" + std::string(76, 'n') + "\n");
}

}  // namespace
