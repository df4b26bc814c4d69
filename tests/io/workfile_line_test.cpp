// Tests of classifying one work-file line: the documented examples, the
// number rules, letter case, comment markers and commas, the length limit
// with its swallowed rest, and the line copy with its rest position.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/workfile.h"
#include "io/workfile_test_util.h"
#include "test_names.h"

namespace {

struct line_case {
  const char* name;
  std::string line;
  line_status status;
  uint32_t exponent;  // checked for LINE_OK and LINE_TOO_LONG
  int32_t bit_min;
  int32_t bit_max;
  std::string key;
  std::string comment;  // "" when nothing follows bit_max
  std::string rest;     // the tail behind bit_max's digits
};

// A line that yields no assignment: only its status is checked.
line_case unusable(const char* name, const std::string& line, line_status status) {
  return {name, line, status, 0, 0, 0, "", "", ""};
}

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const line_case& c, std::ostream* os) { *os << c.name; }

class ParseLine : public testing::TestWithParam<line_case> {};

TEST_P(ParseLine, Classifies) {
  const line_case& c = GetParam();
  const auto lines = parse_all(c.line);
  ASSERT_EQ(lines.size(), 1u);
  const parsed_line& got = lines[0];
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.copy, c.line.substr(0, got.copy.size()));
  if (c.status != LINE_OK && c.status != LINE_TOO_LONG) {
    EXPECT_EQ(got.rest, got.copy);  // the rest position stays at the start
    return;
  }
  EXPECT_EQ(got.record.exponent, c.exponent);
  EXPECT_EQ(got.record.bit_min, c.bit_min);
  EXPECT_EQ(got.record.bit_max, c.bit_max);
  EXPECT_EQ(got.record.assignment_key, c.key);
  EXPECT_EQ(got.record.comment, c.comment);
  EXPECT_EQ(got.rest, c.rest);
}

const std::string ninety_nine = "Factor=1000003,60,61 //" + std::string(76, 'x');  // 99 characters

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    testing::Values(
        // The documented examples.
        line_case{"plain", "Factor=1000003,60,61\n", LINE_OK, 1000003, 60, 61, "", "", "\n"},
        line_case{"key_m_and_comment", "factor= N/A, M1000003, 60, 61 // first try\n", LINE_OK, 1000003, 60, 61,
                  "N/A", "// first try", " // first try\n"},
        line_case{"empty_key", "Factor=,1000003,60,61\n", LINE_OK, 1000003, 60, 61, "", "", "\n"},
        unusable("one_comma", "Factor=1000003,60\n", LINE_INVALID_FORMAT),
        line_case{"four_numbers_make_a_key", "Factor=1000003,60,61,70\n", LINE_OK, 60, 61, 70, "1000003", "", "\n"},
        unusable("no_digit_after_third_comma", "Factor=1000003,60,61,x\n", LINE_INVALID_FORMAT),
        unusable("bit_max_not_above_bit_min", "Factor=1000003,61,61\n", LINE_INVALID_DATA),
        unusable("bit_max_256", "Factor=1000003,60,256\n", LINE_INVALID_DATA),
        unusable("blank_before_equals", "Factor =1000003,60,61\n", LINE_NOT_FACTOR),
        unusable("other_keyword", "Test=1000003,60,61\n", LINE_NOT_FACTOR),
        unusable("slash_comment", "// Factor=1000003,60,61\n", LINE_COMMENT),
        // Letter case, comment markers, blank lines.
        line_case{"upper_case_keyword", "FACTOR=1000003,60,61\n", LINE_OK, 1000003, 60, 61, "", "", "\n"},
        line_case{"mixed_case_keyword", "fAcToR=1000003,60,61\n", LINE_OK, 1000003, 60, 61, "", "", "\n"},
        unusable("lower_case_m", "Factor=m1000003,60,61\n", LINE_INVALID_FORMAT),
        unusable("two_m", "Factor=MM1000003,60,61\n", LINE_INVALID_FORMAT),
        unusable("backslash_comment", "  \\\\ note\n", LINE_COMMENT),
        unusable("single_slash", "/ note\n", LINE_NOT_FACTOR),
        unusable("blank", "\n", LINE_BLANK),
        unusable("white_space_only", " \t\v\f\r\n", LINE_BLANK),
        line_case{"last_line_without_line_end", "Factor=1000003,60,61", LINE_OK, 1000003, 60, 61, "", "", ""},
        line_case{"crlf_line_end", "Factor=1000003,60,61\r\n", LINE_OK, 1000003, 60, 61, "", "", "\r\n"},
        line_case{"leading_white_space", " \tFactor=1000003,60,61\n", LINE_OK, 1000003, 60, 61, "", "", "\n"},
        unusable("nothing_after_keyword", "Factor=\n", LINE_INVALID_FORMAT),
        unusable("only_white_after_keyword", "Factor=  \t\n", LINE_INVALID_FORMAT),
        // Commas: those behind a comment marker do not count.
        line_case{"comma_in_comment", "Factor=1000003,60,61 // a, b\n", LINE_OK, 1000003, 60, 61, "", "// a, b",
                  " // a, b\n"},
        line_case{"third_comma_before_comment", "Factor=k,1000003,60,61 // a,b,c\n", LINE_OK, 1000003, 60, 61, "k",
                  "// a,b,c", " // a,b,c\n"},
        unusable("commas_only_in_comment", "Factor=1000003 // ,60,61\n", LINE_INVALID_FORMAT),
        line_case{"key_verbatim_with_blanks", "Factor= my key ,1000003,60,61\n", LINE_OK, 1000003, 60, 61, "my key ",
                  "", "\n"},
        // Numbers as strtoul reads them.
        line_case{"signs_and_blanks", "Factor= +1000003, +60 ,\t61\n", LINE_OK, 1000003, 60, 61, "", "", "\n"},
        line_case{"text_before_comma_ignored", "Factor=1000003abc,60 bits,61\n", LINE_OK, 1000003, 60, 61, "", "",
                  "\n"},
        line_case{"minus_wraps_exponent", "Factor=-1,60,61\n", LINE_OK, 4294967295u, 60, 61, "", "", "\n"},
        line_case{"largest_exponent", "Factor=4294967295,60,61\n", LINE_OK, 4294967295u, 60, 61, "", "", "\n"},
        unusable("exponent_out_of_range", "Factor=4294967296,60,61\n", LINE_INVALID_DATA),
        unusable("exponent_without_digits", "Factor=M,60,61\n", LINE_INVALID_FORMAT),
        unusable("bit_min_without_digits", "Factor=1000003,x,61\n", LINE_INVALID_FORMAT),
        unusable("bit_max_without_digits", "Factor=1000003,60,\n", LINE_INVALID_FORMAT),
        unusable("negative_bit_min", "Factor=1000003,-1,61\n", LINE_INVALID_DATA),
        line_case{"bit_min_zero", "Factor=1000003,0,61\n", LINE_OK, 1000003, 0, 61, "", "", "\n"},
        unusable("bit_levels_255", "Factor=1000003,255,255\n", LINE_INVALID_DATA),
        line_case{"bit_max_255", "Factor=1000003,254,255\n", LINE_OK, 1000003, 254, 255, "", "", "\n"},
        line_case{"tail_text", "Factor=1000003,60,61x y\n", LINE_OK, 1000003, 60, 61, "", "x y", "x y\n"},
        // Length: 99 characters and the line end are read whole; 100 are too long.
        line_case{"ninety_nine_characters", ninety_nine + "\n", LINE_OK, 1000003, 60, 61, "",
                  ninety_nine.substr(21), ninety_nine.substr(20) + "\n"},
        line_case{"ninety_nine_characters_crlf", ninety_nine + "\r\n", LINE_OK, 1000003, 60, 61, "",
                  ninety_nine.substr(21), ninety_nine.substr(20) + "\r\n"},
        line_case{"hundred_characters", ninety_nine + "x\n", LINE_TOO_LONG, 1000003, 60, 61, "",
                  ninety_nine.substr(21) + "x", ninety_nine.substr(20) + "x"},
        line_case{"hundred_characters_at_end_of_file", ninety_nine + "x", LINE_TOO_LONG, 1000003, 60, 61, "",
                  ninety_nine.substr(21) + "x", ninety_nine.substr(20) + "x"},
        unusable("long_comment", "//" + std::string(200, 'c') + "\n", LINE_COMMENT),
        unusable("long_blank", std::string(150, ' ') + "\n", LINE_BLANK),
        unusable("long_with_error_first", "Factor=1000003,60" + std::string(150, ' ') + "\n", LINE_INVALID_FORMAT),
        unusable("long_with_numbers_behind_100", "Factor=1000003," + std::string(90, ' ') + "60,61\n",
                 LINE_INVALID_FORMAT)),
    name_field{});

// The swallowed rest of a long line is no line of its own, except for what
// follows a tab (or any other control character) inside it.
TEST(ParseLine, SwallowedRestEndsAtTheFirstControlCharacter) {
  const std::string long_comment = "//" + std::string(120, 'c');
  struct {
    const char* name;
    std::string text;
    std::vector<line_status> statuses;
  } cases[] = {
      {"rest_swallowed", long_comment + "\nFactor=1000003,60,61\n", {LINE_COMMENT, LINE_OK}},
      {"tab_in_rest", long_comment + "\tTest=1\nFactor=1000003,60,61\n", {LINE_COMMENT, LINE_NOT_FACTOR, LINE_OK}},
      {"tab_then_assignment", long_comment + "\tFactor=1000003,60,61\n", {LINE_COMMENT, LINE_OK}},
      {"crlf_in_rest", long_comment + "\r\n\nFactor=1000003,60,61\n", {LINE_COMMENT, LINE_BLANK, LINE_OK}},
      {"rest_to_end_of_file", long_comment, {LINE_COMMENT}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<line_status> got;
    for (const parsed_line& line : parse_all(c.text)) got.push_back(line.status);
    EXPECT_EQ(got, c.statuses);
  }
}

// The key is stored before the numbers are read; the numbers and the
// comment only on success, the comment only when there is one.
TEST(ParseLine, RecordFieldsWrittenOnlyAsTheRulesSay) {
  FILE* file = std::tmpfile();
  std::fputs("Factor=key,1000003,60,x\nFactor=1000003,60,61\n", file);
  std::rewind(file);
  assignment record{};
  record.exponent = 7;
  std::strcpy(record.comment, "old");
  EXPECT_EQ(parse_worktodo_line(file, &record, nullptr, nullptr), LINE_INVALID_FORMAT);
  EXPECT_STREQ(record.assignment_key, "key");
  EXPECT_EQ(record.exponent, 7u);
  EXPECT_EQ(parse_worktodo_line(file, &record, nullptr, nullptr), LINE_OK);
  EXPECT_STREQ(record.assignment_key, "");
  EXPECT_EQ(record.exponent, 1000003u);
  EXPECT_STREQ(record.comment, "old");
  EXPECT_EQ(parse_worktodo_line(file, &record, nullptr, nullptr), LINE_EOF);
  std::fclose(file);
}

// A zero byte hides the rest of its line from the parser but not from the copy.
TEST(ParseLine, ZeroByteInsideALine) {
  const std::string text("Factor=1000003,60,61 //\0,x\nFactor=1000033,60,61\n", 48);
  const auto lines = parse_all(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].status, LINE_OK);
  EXPECT_EQ(lines[1].status, LINE_OK);
  EXPECT_EQ(lines[1].record.exponent, 1000033u);
}

}  // namespace
