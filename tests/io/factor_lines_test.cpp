// Tests of the factor and result lines on the console and in "results.txt":
// the worked stage of exponent 50804297, the UID prefix, the mark and the
// partial form, classes of one to twelve factors, the self-test modes and a
// results file that cannot be written; int192_to_decimal against GMP and
// calculate_ghz_days against the worked figures.
#include "io/factor_lines.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io/lines_test_util.h"

namespace {

// The worked factor: 2 * 1777608657747 * 50804297 + 1.
constexpr uint64_t worked_k = 1777608657747;

// Converts a GMP number into the program's own form, lowest 32 bits first. The value must be below
// 2^192: mpz_export writes as many words as the number needs and does not know the size of the
// array. It also ignores the sign.
int192 int192_of(const mpz_t value) {
  // The zeros are needed because mpz_export writes no words above the highest one in use. For zero
  // it writes nothing at all.
  uint32_t words[6] = {};
  // The order -1 puts the least significant word first, and endian 0 means the byte order of the
  // machine within each word.
  mpz_export(words, nullptr, -1, sizeof(uint32_t), 0, 0, value);
  return {words[0], words[1], words[2], words[3], words[4], words[5]};
}

std::string decimal_of(const mpz_t value) {
  // mpz_sizeinbase gives the number of digits or one more. The two extra places are for a sign and
  // the terminating zero.
  std::vector<char> text(mpz_sizeinbase(value, 10) + 2);
  mpz_get_str(text.data(), 10, value);
  return text.data();
}

// 2kp + 1 in decimal, by GMP.
std::string candidate_text(uint64_t k, uint32_t p) {
  mpz_t q;
  mpz_init(q);
  // The value is imported as one word of 8 bytes. This keeps all 64 bits of k, where the functions
  // ending in _ui take an unsigned long, whose width depends on the platform.
  mpz_import(q, 1, -1, sizeof k, 0, 0, &k);
  // The factor 2ul makes the product an unsigned long. In 32 bits, doubling an exponent of 2^31 or
  // more would overflow.
  mpz_mul_ui(q, q, 2ul * p);
  mpz_add_ui(q, q, 1);
  std::string text = decimal_of(q);
  mpz_clear(q);
  return text;
}

std::string int192_text(int192 value) {
  // 2^192 - 1 has 58 decimal digits, so this holds the longest text and its terminating zero with
  // no place to spare.
  char text[59];
  int192_to_decimal(text, value);
  return text;
}

// Sets up a stage for the tests below and runs the two print functions on it. They share the
// record m and the results file in the test's directory, to which successive calls append. A test
// changes the record first, then captures the console text, and finally compares it with the file.
class FactorLines : public in_temp_dir {
 protected:
  // googletest creates a new fixture object for each test, so changes to the record do not carry
  // over to the next one.
  std::unique_ptr<mystuff_t> m = stage_record();

  // strcpy does not check lengths, so both texts must fit into the fields of the record together
  // with their terminating zero.
  void set_ids(const char* user, const char* computer) {
    std::strcpy(m->v5_user_id, user);
    std::strcpy(m->computer_id, computer);
  }

  // What a class driver does with a class of these factors: the first ten
  // lines, then the count line when the class reported ten or more.
  std::string report_class(const std::vector<std::string>& factors) {
    return captured_stdout([&] {
      const int32_t count = static_cast<int32_t>(factors.size());
      // The index i is passed along with the text. It lets print_factor tell the first factor of a
      // class from the later ones, which matters for the time stamp and for ending the progress
      // line.
      for (int32_t i = 0; i < count && i < RES_MAX_FACTORS; ++i) print_factor(m.get(), i, factors[i].c_str());
      // A null text asks for the count line, and the number passed is the total of the class, not
      // the remainder: 12 leads to "2 additional factors not shown". With exactly ten the line is
      // still requested and reports 0.
      if (count >= RES_MAX_FACTORS) print_factor(m.get(), count, nullptr);
    });
  }

  std::vector<std::string> results_lines() const { return split_lines(read_text("results.txt")); }
};

// Follows one stage from the factor line to the result line with IDs and time stamps switched on.
// The console gets the bare texts, while the file adds stamp, UID and tag.
TEST_F(FactorLines, WorkedStage) {
  set_ids("worker", "gpu0");
  m->timestamp_in_results = 1;
  // Taken before the first line is printed. Together with window_since afterwards it bounds the
  // stamps, so the test does not depend on a fixed clock.
  const std::time_t start = std::time(nullptr);
  const std::string factor = candidate_text(worked_k, m->exponent);
  // Compares the GMP result with the known number before it is used. A mistake in the helper would
  // otherwise look like a mistake in the printed lines.
  ASSERT_EQ(factor, "180620316395899877719");
  std::string out = report_class({factor});
  // Marks all needed classes as started, so that the result line has the form of a complete stage.
  m->stats.class_counter = NUM_CLASSES_TESTED;
  out += captured_stdout([&] { print_result_line(m.get(), 1); });
  const time_window w = window_since(start);

  EXPECT_EQ(out,
            "M50804297 has a factor: 180620316395899877719\n"
            "found 1 factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n");
  const std::vector<std::string> lines = results_lines();
  // A stamp and a line for the factor, then a stamp and a line for the result. ASSERT is used
  // because the checks below index into the vector.
  ASSERT_EQ(lines.size(), 4u);
  expect_timestamp_line(lines[0], w);
  EXPECT_EQ(lines[1],
            "UID: worker/gpu0, M50804297 has a factor: 180620316395899877719 [TF:67:68:velkor 0.21 barrett76_mul32_gs]");
  expect_timestamp_line(lines[2], w);
  EXPECT_EQ(lines[3], "UID: worker/gpu0, found 1 factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]");
  EXPECT_EQ(read_text("results.txt").back(), '\n');
}

struct id_case {
  const char* name;
  const char* user;
  const char* computer;
  const char* prefix;
};

// Takes the parameter through WithParamInterface because FactorLines already brings in the test
// base class; TestWithParam would add a second one.
class FactorLinesIds : public FactorLines, public testing::WithParamInterface<id_case> {};

TEST_P(FactorLinesIds, PrefixOnlyWithBothIdsAndOnlyInTheFile) {
  set_ids(GetParam().user, GetParam().computer);
  const std::string factor = candidate_text(worked_k, m->exponent);
  std::string out = report_class({factor});
  m->stats.class_counter = NUM_CLASSES_TESTED;
  // The count is 0 although a factor line was just printed. The result line reports the number it
  // is given and does not look at earlier lines, which lets this test cover the "no factor" form
  // as well.
  out += captured_stdout([&] { print_result_line(m.get(), 0); });
  const std::string prefix = GetParam().prefix;
  EXPECT_EQ(out,
            "M50804297 has a factor: 180620316395899877719\n"
            "no factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n");
  // The prefix stands before both lines of the file, and the console text compared above never
  // contains it.
  EXPECT_EQ(read_text("results.txt"),
            prefix + "M50804297 has a factor: 180620316395899877719 [TF:67:68:velkor 0.21 barrett76_mul32_gs]\n" +
                prefix + "no factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n");
}

// With one of the two IDs missing, the prefix is dropped altogether instead of being printed with
// a gap. The longest pair shows that the line is not cut when both IDs are at full length.
const id_case id_cases[] = {
    {"Both", "worker", "gpu0", "UID: worker/gpu0, "},
    {"UserOnly", "worker", "", ""},
    {"ComputerOnly", "", "gpu0", ""},
    {"Neither", "", "", ""},
    {"LongestIds", "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu", "ccccccccccccccccccccccccccccccccccccccccccccccccc",
     "UID: uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu/ccccccccccccccccccccccccccccccccccccccccccccccccc, "},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(, FactorLinesIds, testing::ValuesIn(id_cases),
                         [](const testing::TestParamInfo<id_case>& info) { return std::string(info.param.name); });

// The mark on the factor tag and the form of the result line, by
// StopAfterFactor and by how many needed classes the stage has started.
struct mark_case {
  const char* name;
  int32_t stop_after_factor;
  int32_t class_counter;
  const char* tag;     // "[TF:...]" of the factor line
  const char* result;  // result line of one factor
};

class FactorLinesMark : public FactorLines, public testing::WithParamInterface<mark_case> {};

// The tag and the result form are checked in one go because the same two settings decide both. The
// tag appears in the file, while the result line is the same in both places.
TEST_P(FactorLinesMark, TagAndResultForm) {
  m->stop_after_factor = GetParam().stop_after_factor;
  m->stats.class_counter = GetParam().class_counter;
  std::string out = report_class({candidate_text(worked_k, m->exponent)});
  out += captured_stdout([&] { print_result_line(m.get(), 1); });
  const std::string result = GetParam().result;
  EXPECT_EQ(out, "M50804297 has a factor: 180620316395899877719\n" + result + "\n");
  EXPECT_EQ(read_text("results.txt"), std::string("M50804297 has a factor: 180620316395899877719 ") +
                                          GetParam().tag + "\n" + result + "\n");
}

const char* const found_form = "found 1 factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]";
const char* const partial_form =
    "found 1 factor for M50804297 from 2^67 to 2^68 (partially tested) [velkor 0.21 barrett76_mul32_gs]";
const char* const plain_tag = "[TF:67:68:velkor 0.21 barrett76_mul32_gs]";
const char* const marked_tag = "[TF:67:68*:velkor 0.21 barrett76_mul32_gs]";

// The limit is 96 classes. With StopAfterFactor 2, a counter of 95 still gives the '*' and
// "(partially tested)", and 96 gives the plain forms. The last two rows show the plain forms for
// the other settings.
const mark_case mark_cases[] = {
    {"StopAfterClassEarly", 2, 48, marked_tag, partial_form},
    {"StopAfterClassFirstClass", 2, 1, marked_tag, partial_form},
    {"StopAfterClassLastNeededClass", 2, 95, marked_tag, partial_form},
    {"StopAfterClassComplete", 2, 96, plain_tag, found_form},
    {"StopAfterBitLevelComplete", 1, 96, plain_tag, found_form},
    {"NoStopComplete", 0, 96, plain_tag, found_form},
};

INSTANTIATE_TEST_SUITE_P(, FactorLinesMark, testing::ValuesIn(mark_cases),
                         [](const testing::TestParamInfo<mark_case>& info) { return std::string(info.param.name); });

TEST_F(FactorLines, NoMarkWithoutStopAfterClassWhateverTheCounter) {
  for (int32_t stop : {0, 1}) {
    m->stop_after_factor = stop;
    // The console text is thrown away, since the tag is written to the file alone. Both rounds
    // append to the same file, so two equal lines are expected.
    report_class({"1"});
  }
  EXPECT_EQ(read_text("results.txt"), "M50804297 has a factor: 1 [TF:67:68:velkor 0.21 barrett76_mul32_gs]\n"
                                      "M50804297 has a factor: 1 [TF:67:68:velkor 0.21 barrett76_mul32_gs]\n");
}

struct result_case {
  const char* name;
  int32_t bit_min;
  int32_t bit_max;
  int32_t factors;
  const char* text;
};

class ResultLine : public FactorLines, public testing::WithParamInterface<result_case> {};

TEST_P(ResultLine, Text) {
  m->bit_min = GetParam().bit_min;
  // The upper level printed is that of the current stage, bit_max_stage.
  m->bit_max_stage = GetParam().bit_max;
  m->stats.class_counter = NUM_CLASSES_TESTED;
  const std::string out = captured_stdout([&] { print_result_line(m.get(), GetParam().factors); });
  const std::string text = GetParam().text;
  EXPECT_EQ(out, text + "\n");
  EXPECT_EQ(read_text("results.txt"), text + "\n");
}

// The texts fix a difference in spacing: the "found" form pads the lower level to two places,
// giving "2^ 9", while the "no factor" form prints "2^9".
const result_case result_cases[] = {
    {"NoFactor", 67, 68, 0, "no factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]"},
    {"OneFactor", 67, 68, 1, "found 1 factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]"},
    {"TwoFactors", 67, 68, 2, "found 2 factors for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]"},
    {"TwelveFactors", 1, 70, 12, "found 12 factors for M50804297 from 2^ 1 to 2^70 [velkor 0.21 barrett76_mul32_gs]"},
    {"SingleDigitLevelsNoFactor", 9, 10, 0, "no factor for M50804297 from 2^9 to 2^10 [velkor 0.21 barrett76_mul32_gs]"},
    {"SingleDigitLevelsFound", 9, 10, 1,
     "found 1 factor for M50804297 from 2^ 9 to 2^10 [velkor 0.21 barrett76_mul32_gs]"},
};

INSTANTIATE_TEST_SUITE_P(, ResultLine, testing::ValuesIn(result_cases),
                         [](const testing::TestParamInfo<result_case>& info) { return std::string(info.param.name); });

// Combines a ten-digit exponent, the largest 32-bit count, the partial form and two IDs of full
// length. The text must come out complete on the console and, with its prefix, in the file.
TEST_F(FactorLines, LongestResultTextWhole) {
  m->exponent = 4294967291u;
  std::strcpy(m->stats.kernelname, "barrett92_mul32_gs");
  // The first class with StopAfterFactor 2 gives the partial form, which adds "(partially tested)"
  // to the length.
  m->stats.class_counter = 1;
  m->stop_after_factor = 2;
  set_ids("uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu", "ccccccccccccccccccccccccccccccccccccccccccccccccc");
  const std::string out = captured_stdout([&] { print_result_line(m.get(), 2147483647); });
  const std::string text =
      "found 2147483647 factors for M4294967291 from 2^67 to 2^68 (partially tested) [velkor 0.21 barrett92_mul32_gs]";
  EXPECT_EQ(out, text + "\n");
  EXPECT_EQ(read_text("results.txt"), "UID: uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu/"
                                      "ccccccccccccccccccccccccccccccccccccccccccccccccc, " + text + "\n");
}

// Factors 2kp + 1 of consecutive k from the worked one, in decimal by GMP.
std::vector<std::string> class_factors(int count, uint32_t p) {
  std::vector<std::string> factors;
  // A step of 420 in k keeps all of them at the same remainder modulo 420. The numbers need not
  // divide anything: print_factor is given their text and these tests check just that it is
  // printed unchanged.
  for (int i = 0; i < count; ++i) factors.push_back(candidate_text(worked_k + 420u * i, p));
  return factors;
}

struct count_case {
  const char* name;
  int factors;
  int shown;        // factor lines
  int not_shown;    // the count line's number, or -1 for no count line
};

class FactorLinesCount : public FactorLines, public testing::WithParamInterface<count_case> {};

// Builds the expected console and file texts from the case's numbers and compares both in full, so
// a line too many is noticed as well as one too few.
TEST_P(FactorLinesCount, TenShownThenTheRestCounted) {
  set_ids("worker", "gpu0");
  m->timestamp_in_results = 1;
  m->print_mode = 1;  // compact: one "\n" ends the open progress line
  const std::time_t start = std::time(nullptr);
  const std::vector<std::string> factors = class_factors(GetParam().factors, m->exponent);
  const std::string out = report_class(factors);
  const time_window w = window_since(start);

  // The newline stands once before all lines, however many factors the class has. One before each
  // factor would fail the comparison for two or more.
  std::string console = "\n";
  std::string file;
  for (int i = 0; i < GetParam().shown; ++i) {
    console += "M50804297 has a factor: " + factors[i] + "\n";
    file += "UID: worker/gpu0, M50804297 has a factor: " + factors[i] + " [TF:67:68:velkor 0.21 barrett76_mul32_gs]\n";
  }
  // Zero is a real count here and must produce a line, which is why -1 stands for no line.
  if (GetParam().not_shown >= 0) {
    const std::string count_line = "M50804297: " + std::to_string(GetParam().not_shown) + " additional factors not shown\n";
    console += count_line;
    // The count line carries the UID prefix like the others, but no tag.
    file += "UID: worker/gpu0, " + count_line;
  }
  EXPECT_EQ(out, console);
  // One time stamp, before the first factor line only.
  const std::string written = read_text("results.txt");
  const size_t stamp_end = written.find('\n');
  // Without this check a file with no line end would make the substr calls below work on a
  // meaningless position.
  ASSERT_NE(stamp_end, std::string::npos);
  expect_timestamp_line(written.substr(0, stamp_end), w);
  // Everything behind the first line has to match exactly, and this rules out a second stamp
  // before a later factor or before the count line.
  EXPECT_EQ(written.substr(stamp_end + 1), file);
}

// The step lies between nine and ten: nine factors have no count line, while ten have one that
// reports 0. From eleven on, the number is the total minus 10.
const count_case count_cases[] = {
    {"One", 1, 1, -1},
    {"Two", 2, 2, -1},
    {"Three", 3, 3, -1},
    {"Nine", 9, 9, -1},
    {"ExactlyTen", 10, 10, 0},
    {"Eleven", 11, 10, 1},
    {"Twelve", 12, 10, 2},
};

INSTANTIATE_TEST_SUITE_P(, FactorLinesCount, testing::ValuesIn(count_cases),
                         [](const testing::TestParamInfo<count_case>& info) { return std::string(info.param.name); });

TEST_F(FactorLines, TimestampOnlyWhenSetToOne) {
  // Values other than 1 must leave the stamps off, including 2 and -1, which a plain test for
  // non-zero would accept.
  for (int32_t setting : {0, 2, -1}) {
    m->timestamp_in_results = setting;
    report_class({"7", "23"});
    m->stats.class_counter = NUM_CLASSES_TESTED;
    captured_stdout([&] { print_result_line(m.get(), 2); });
  }
  for (const std::string& line : results_lines()) EXPECT_NE(line.front(), '[') << line;
  // Three rounds with two factor lines and one result line each give 9. This also keeps the loop
  // above from passing on an empty file.
  EXPECT_EQ(results_lines().size(), 9u);
}

TEST_F(FactorLines, AppendsToEarlierResults) {
  // The earlier line must survive, so the file has to be opened for appending and not truncated.
  write_file("results.txt", "an older line\n");
  m->stats.class_counter = NUM_CLASSES_TESTED;
  captured_stdout([&] { print_result_line(m.get(), 0); });
  EXPECT_EQ(read_text("results.txt"),
            "an older line\nno factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n");
}

TEST_F(FactorLines, ShortSelfTestPrintsAndWritesNothing) {
  m->mode = MODE_SELFTEST_SHORT;
  // Compact mode and time stamps are switched on to show that neither the newline that ends a
  // progress line nor a stamp gets out in this mode.
  m->print_mode = 1;
  m->timestamp_in_results = 1;
  EXPECT_EQ(report_class(class_factors(12, m->exponent)), "");
  EXPECT_EQ(captured_stdout([&] { print_result_line(m.get(), 12); }), "");
  // The file must not even be created, so opening it and writing nothing would fail here.
  EXPECT_FALSE(std::filesystem::exists("results.txt"));
}

TEST_F(FactorLines, FullSelfTestPrintsConsoleLinesOnly) {
  m->mode = MODE_SELFTEST_FULL;
  m->print_mode = 1;
  m->timestamp_in_results = 1;
  // In normal operation this setting and a counter of 1 would give the partial form. The expected
  // text below has the complete form.
  m->stop_after_factor = 2;
  m->stats.class_counter = 1;  // a self-test stage runs one class: never partial
  set_ids("worker", "gpu0");
  const std::vector<std::string> factors = class_factors(11, m->exponent);
  std::string out = report_class(factors);
  out += captured_stdout([&] { print_result_line(m.get(), 11); });
  std::string expected = "\n";
  for (int i = 0; i < 10; ++i) expected += "M50804297 has a factor: " + factors[i] + "\n";
  // 11 factors less the 10 shown leave 1. Neither the IDs nor the tag appear, since they belong to
  // the file and no file is written.
  expected += "M50804297: 1 additional factors not shown\n"
              "found 11 factors for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n";
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(std::filesystem::exists("results.txt"));
}

TEST_F(FactorLines, UnwritableResultsFileIsReportedWithTheLostLines) {
  // A directory with the name of the file makes opening it for appending fail, which does not
  // depend on the permissions of the user who runs the test.
  std::filesystem::create_directory("results.txt");
  const std::string factor = candidate_text(worked_k, m->exponent);
  std::string out = report_class({factor});
  m->stats.class_counter = NUM_CLASSES_TESTED;
  out += captured_stdout([&] { print_result_line(m.get(), 1); });
  // Each failed write is reported on its own, behind the console line it belongs to. The report
  // repeats the line in its file form with the tag, indented by seven blanks, so that it can be
  // recovered from the console.
  EXPECT_EQ(out,
            "M50804297 has a factor: 180620316395899877719\n"
            "ERROR: can't append to \"results.txt\" (Is a directory), these lines are not saved:\n"
            "       M50804297 has a factor: 180620316395899877719 [TF:67:68:velkor 0.21 barrett76_mul32_gs]\n"
            "found 1 factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n"
            "ERROR: can't append to \"results.txt\" (Is a directory), these lines are not saved:\n"
            "       found 1 factor for M50804297 from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n");
}

// Covers the other way to fail: the file opens, but the data cannot be stored. With buffered
// output such an error may show up as late as the flush or the close, so a successful open and
// print are not enough.
TEST_F(FactorLines, FailedWriteIsReportedWithTheLostLines) {
  std::strcpy(m->resultfile, "/dev/full");  // opens, but every write fails
  m->timestamp_in_results = 1;
  const std::time_t start = std::time(nullptr);
  const std::vector<std::string> out = split_lines(report_class({"2"}));
  const time_window w = window_since(start);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], "M50804297 has a factor: 2");
  EXPECT_EQ(out[1], "ERROR: can't append to \"/dev/full\" (No space left on device), these lines are not saved:");
  // The indent is asserted first, because the next line cuts off these seven characters and
  // expects a stamp directly behind them.
  ASSERT_EQ(out[2].substr(0, 7), "       ");
  // The stamp is among the lost lines too, in front of the factor line that it was written for.
  expect_timestamp_line(out[2].substr(7), w);
  EXPECT_EQ(out[3], "       M50804297 has a factor: 2 [TF:67:68:velkor 0.21 barrett76_mul32_gs]");
}

TEST(PrintTimestamp, OneLineOfTheCurrentTime) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::time_t start = std::time(nullptr);
  print_timestamp(file);
  const time_window w = window_since(start);
  // Moves back to the start and writes out the buffer. C requires a step like this between writing
  // to a stream and reading from it.
  std::rewind(file);
  char line[64] = "";
  ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
  // Nothing may follow the first line, so the function writes a single line and no more.
  EXPECT_EQ(std::fgetc(file), EOF);
  std::fclose(file);
  const std::string text = line;
  // 26 characters of stamp and the line end.
  ASSERT_EQ(text.size(), 27u);
  EXPECT_EQ(text.back(), '\n');
  expect_timestamp_line(text.substr(0, 26), w);
}

struct decimal_case {
  const char* name;
  int192 value;
  const char* text;
};

class Int192ToDecimal : public testing::TestWithParam<decimal_case> {};

TEST_P(Int192ToDecimal, WorkedValues) { EXPECT_EQ(int192_text(GetParam().value), GetParam().text); }

constexpr uint32_t ones = 0xFFFFFFFFu;
// Zero must give one digit and not an empty text. The values of all ones produce carries through
// three and six words, and the last row, 2^160, has five empty words below the top one, so zeros
// inside the number must be kept.
const decimal_case decimal_cases[] = {
    {"Zero", {0, 0, 0, 0, 0, 0}, "0"},
    {"One", {1, 0, 0, 0, 0, 0}, "1"},
    {"Ten", {10, 0, 0, 0, 0, 0}, "10"},
    {"TwoToThe96MinusOne", {ones, ones, ones, 0, 0, 0}, "79228162514264337593543950335"},
    {"TwoToThe192MinusOne", {ones, ones, ones, ones, ones, ones},
     "6277101735386680763835789423207666416102355444464034512895"},
    // 180620316395899877719 = 9 * 2^64 + 0xCA9C44CB * 2^32 + 0x6C467957
    {"WorkedFactor", {0x6C467957u, 0xCA9C44CBu, 9, 0, 0, 0}, "180620316395899877719"},
    {"OnlyTopWord", {0, 0, 0, 0, 0, 1}, "1461501637330902918203684832716283019655932542976"},
};

INSTANTIATE_TEST_SUITE_P(, Int192ToDecimal, testing::ValuesIn(decimal_cases),
                         [](const testing::TestParamInfo<decimal_case>& info) { return std::string(info.param.name); });

// Takes the worked factor through the GMP helper int192_of, while the table above writes its words
// by hand. Both ways must lead to the same text.
TEST(Int192ToDecimalGmp, WorkedFactorFromItsK) {
  mpz_t q;
  mpz_init_set_str(q, candidate_text(worked_k, 50804297).c_str(), 10);
  EXPECT_EQ(int192_text(int192_of(q)), "180620316395899877719");
  mpz_clear(q);
}

TEST(Int192ToDecimalGmp, RandomValuesOfEveryWidth) {
  // A fixed seed makes the run repeat the same numbers, so a failure can be reproduced.
  std::mt19937_64 rng(20150207);
  mpz_t value;
  mpz_init(value);
  // Eight values for each width from 1 to 192 bits give 1536 comparisons and cover each number of
  // used words and each position of the top bit.
  for (int bits = 1; bits <= 192; ++bits) {
    for (int round = 0; round < 8; ++round) {
      // A value of exactly this many bits, the rest of its words random.
      uint32_t words[6] = {};
      for (uint32_t& w : words) w = static_cast<uint32_t>(rng());
      // Clears the bits from position "bits" upwards. For 33 bits, these are all but the lowest
      // bit of words[1] and the whole of words[2] to words[5].
      for (int b = bits; b < 192; ++b) words[b / 32] &= ~(1u << (b % 32));
      // Sets the highest allowed bit, so that the width is exact and not just an upper limit. For
      // 33 bits this is bit 0 of words[1].
      words[(bits - 1) / 32] |= 1u << ((bits - 1) % 32);
      // Imports the same words, least significant first, that fill the int192 below. Both
      // conversions therefore start from the same number without going through int192_of.
      mpz_import(value, 6, -1, sizeof(uint32_t), 0, 0, words);
      const int192 v{words[0], words[1], words[2], words[3], words[4], words[5]};
      ASSERT_EQ(int192_text(v), decimal_of(value)) << bits << " bits";
    }
  }
  mpz_clear(value);
}

struct ghz_case {
  const char* name;
  uint32_t exponent;
  int32_t bit_min;
  int32_t bit_max;
  double ghz_days;
  const char* printed;
};

class GhzDays : public testing::TestWithParam<ghz_case> {};

TEST_P(GhzDays, WorkedCases) {
  const double g = calculate_ghz_days(GetParam().exponent, GetParam().bit_min, GetParam().bit_max);
  // EXPECT_DOUBLE_EQ allows a difference of 4 units in the last place, so the order of the
  // floating-point steps may change slightly, but a different rate would be noticed.
  EXPECT_DOUBLE_EQ(g, GetParam().ghz_days);
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.2f", g);
  // Checks the value at the two decimals given in the table as well, for example
  // 0.5883549400209199 as "0.59".
  EXPECT_STREQ(printed, GetParam().printed);
}

// A range with no levels in it costs nothing: equal limits give 0, and so do reversed ones, which
// must not lead to a negative figure.
const ghz_case ghz_cases[] = {
    {"OneLevel", 50804297, 67, 68, 0.5883549400209199, "0.59"},
    {"AllThreeRates", 50804297, 61, 66, 0.2846463488330525, "0.28"},
    {"EmptyRange", 50804297, 68, 68, 0.0, "0.00"},
    {"ReversedRange", 50804297, 68, 60, 0.0, "0.00"},
};

INSTANTIATE_TEST_SUITE_P(, GhzDays, testing::ValuesIn(ghz_cases),
                         [](const testing::TestParamInfo<ghz_case>& info) { return std::string(info.param.name); });

}  // namespace
