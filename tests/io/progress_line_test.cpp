// Tests of the progress line: the worked line under the default header, each
// placeholder's text at its edges, the header countdown in both PrintModes,
// the line ends of each mode, a format longer than the print buffer and the
// expansion's end at the text's end.
#include "io/progress_line.h"

#include <gtest/gtest.h>

#include <string>

#include "io/lines_test_util.h"

namespace {

// A stage record with a header already shown (the counter away from 0) and a
// finished class of 1000 ms that the CPU sieve fed.
std::unique_ptr<mystuff_t> class_record() {
  // The table's figures follow from these values: 100 grids of 1048576 threads are 104857600
  // candidates, shown as 104.86M, and a class time of 1000 ms makes the rate per second the same
  // number.
  auto m = stage_record();
  std::strcpy(m->stats.progress_header, "header");
  m->stats.output_counter = 5;
  m->stats.class_number = 17;
  m->stats.class_time = 1000;
  m->stats.cpu_wait = 12.5f;
  m->stats.grid_count = 100;
  m->stats.ghzdays = 0.5883549400209199;
  m->sieve_primes = 25000;
  m->threads_per_grid = 1048576;
  m->gpu_sieve_primes = 82486;
  m->gpu_sieve_processing_size = 16384;
  std::strcpy(m->v5_user_id, "worker");
  std::strcpy(m->computer_id, "gpu0");
  return m;
}

// The text includes the header when one is due, so tests that want the line alone keep the counter
// away from 0.
std::string status_line(mystuff_t* m) {
  return captured_stdout([m] { print_status_line(m); });
}

void set_format(mystuff_t* m, const std::string& format) {
  // The strict comparison leaves room for the terminator that strcpy writes. A failed ASSERT_LT
  // returns from this function only; the calling test goes on with the format it had.
  ASSERT_LT(format.size(), sizeof m->stats.progress_format);
  std::strcpy(m->stats.progress_format, format.c_str());
}

TEST(ProgressLine, WorkedLineUnderTheDefaultHeader) {
  auto m = class_record();
  std::strcpy(m->stats.progress_header,
              "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait");
  set_format(m.get(), "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%");
  // Zero makes the header due, so this call prints two lines.
  m->stats.output_counter = 0;
  m->stats.class_counter = 48;
  m->stats.class_time = 1234;
  // The value -2 selects the GPU sieve's figures: %s shows gpu_sieve_primes less one, 82485 for
  // 82486, and %W has no number to show.
  m->stats.cpu_wait = -2.0f;
  // The clock is read before and after the call, so the test still passes when the minute changes
  // in between.
  const std::time_t start = std::time(nullptr);
  const std::vector<std::string> lines = split_lines(status_line(m.get()));
  const time_window w = window_since(start);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait");
  // "Feb 07 13:05" in the worked line: the date and time of the call.
  ASSERT_GT(lines[1].size(), 12u);
  EXPECT_TRUE(shows_local_time(lines[1].substr(0, 12), "%b %d %H:%M", w)) << lines[1];
  // 48 of 96 classes remain at 1.234 s each, which is 59.232 s and prints as 0m59s. The text
  // starts at 12 because the date, a blank and the time take 6 + 1 + 5 characters.
  EXPECT_EQ(lines[1].substr(12), "   50.0  0m59s | 50804297   67-68 |    429.11    82485    n.a.%");
  // Printing the header sets the counter to 20, and the line below it takes one off.
  EXPECT_EQ(m->stats.output_counter, 19);
}

// A row changes the record through setup, a plain function pointer, so its lambda cannot capture;
// nullptr keeps the values of class_record. The line end is not part of text, as the test appends
// it.
struct placeholder_case {
  const char* name;
  const char* format;
  void (*setup)(mystuff_t&);
  const char* text;
};

class Placeholder : public testing::TestWithParam<placeholder_case> {};

TEST_P(Placeholder, Text) {
  auto m = class_record();
  set_format(m.get(), GetParam().format);
  if (GetParam().setup != nullptr) GetParam().setup(*m);
  EXPECT_EQ(status_line(m.get()), std::string(GetParam().text) + "\n");
}

// Not the same as -1, which also turns %W into n.a. but keeps the CPU sieve's figures in %n and
// %s.
void on_gpu_sieve(mystuff_t& m) { m.stats.cpu_wait = -2.0f; }

// The %p, %e and %g rows count on 96 needed classes, so they do not fit a MORE_CLASSES build. For
// %t the number of decimals follows from the milliseconds before rounding: 999999 still gets two
// and prints as 1000.00, while 1000000 gets one and prints as 1000.0.
const placeholder_case placeholder_cases[] = {
    {"ClassNumber", "%C", nullptr, "  17"},
    {"ClassNumberWide", "%C", [](mystuff_t& m) { m.stats.class_number = 4619; }, "4619"},
    {"ClassCounter", "%c", [](mystuff_t& m) { m.stats.class_counter = 7; }, "  7"},
    {"PercentFirst", "%p", [](mystuff_t& m) { m.stats.class_counter = 1; }, "  1.0"},
    {"PercentHalf", "%p", [](mystuff_t& m) { m.stats.class_counter = 48; }, " 50.0"},
    {"PercentAll", "%p", [](mystuff_t& m) { m.stats.class_counter = 96; }, "100.0"},
    {"GhzDaysPerDay", "%g", [](mystuff_t& m) { m.stats.class_time = 1234; }, " 429.11"},
    {"GhzDaysPerDayFullSelfTest", "%g", [](mystuff_t& m) { m.mode = MODE_SELFTEST_FULL; }, "   n.a."},
    {"ClassTime1234", "%t", [](mystuff_t& m) { m.stats.class_time = 1234; }, " 1.234"},
    {"ClassTime99999", "%t", [](mystuff_t& m) { m.stats.class_time = 99999; }, "99.999"},
    {"ClassTime100000", "%t", [](mystuff_t& m) { m.stats.class_time = 100000; }, "100.00"},
    {"ClassTime999999", "%t", [](mystuff_t& m) { m.stats.class_time = 999999; }, "1000.00"},
    {"ClassTime1000000", "%t", [](mystuff_t& m) { m.stats.class_time = 1000000; }, "1000.0"},
    {"ClassTime10000000", "%t", [](mystuff_t& m) { m.stats.class_time = 10000000; }, " 10000"},
    {"EtaMinutes", "%e", [](mystuff_t& m) { m.stats.class_counter = 1; }, " 1m35s"},
    {"EtaAtQuarterSecond", "%e",
     [](mystuff_t& m) {
       m.stats.class_counter = 1;
       // At 250 ms no estimate is given although 95 classes remain; 251 ms in the next row is the
       // first time that yields one.
       m.stats.class_time = 250;
     },
     "  n.a."},
    {"EtaJustAboveQuarterSecond", "%e",
     [](mystuff_t& m) {
       m.stats.class_counter = 1;
       // 95 classes of 251 ms are 23.845 s, which rounds up to 24.
       m.stats.class_time = 251;
     },
     " 0m24s"},
    {"EtaLastClass", "%e",
     [](mystuff_t& m) {
       // No class is left, so the product is zero and prints as a time, not as n.a.
       m.stats.class_counter = 96;
       m.stats.class_time = 251;
     },
     " 0m00s"},
    {"EtaRoundsDownBelowHalfSecond", "%e",
     [](mystuff_t& m) {
       m.stats.class_counter = 95;
       // One class is left, so the estimate is 3599.499 s. It rounds to 3599 s, one second short
       // of the hour form.
       m.stats.class_time = 3599499;
     },
     "59m59s"},
    {"EtaRoundsUpToOneHour", "%e",
     [](mystuff_t& m) {
       m.stats.class_counter = 95;
       // Half a second rounds up to 3600 s. The unit is chosen after rounding; otherwise this
       // would print as 60 minutes.
       m.stats.class_time = 3599500;
     },
     " 1h00m"},
    {"EtaOneDay", "%e",
     [](mystuff_t& m) {
       m.stats.class_counter = 95;
       m.stats.class_time = 86400000;
     },
     " 1d00h"},
    {"EtaHundredDays", "%e",
     [](mystuff_t& m) {
       m.stats.class_counter = 95;
       // This exceeds 32 bits, so the milliseconds must stay 64 bits wide through the calculation.
       // A three-digit day count widens the field to seven characters.
       m.stats.class_time = 8640000000ull;
     },
     "100d00h"},
    {"EtaFullSelfTest", "%e", [](mystuff_t& m) { m.mode = MODE_SELFTEST_FULL; }, "  n.a."},
    {"CandidatesCpuSieve", "%n", nullptr, "104.86M"},
    {"CandidatesCpuSieveBelowBillion", "%n", [](mystuff_t& m) { m.stats.grid_count = 953; }, "999.29M"},
    {"CandidatesCpuSieveBillion", "%n", [](mystuff_t& m) { m.stats.grid_count = 954; }, "  1.00G"},
    {"CandidatesCpuSieveUnmeasuredWait", "%n", [](mystuff_t& m) { m.stats.cpu_wait = -1.0f; }, "104.86M"},
    {"CandidatesGpuSieve", "%n",
     [](mystuff_t& m) {
       on_gpu_sieve(m);
       // On the GPU sieve a grid counts gpu_sieve_processing_size candidates: 4096 * 16384 =
       // 67108864.
       m.stats.grid_count = 4096;
     },
     " 67.11M"},
    {"CandidatesGpuSieveLastMillions", "%n",
     [](mystuff_t& m) {
       on_gpu_sieve(m);
       // 61035 * 16384 = 999997440 is below a billion and keeps the M, though two decimals round
       // it to 1000.00. One more grid gives 1000013824 and the G.
       m.stats.grid_count = 61035;
     },
     "1000.00M"},
    {"CandidatesGpuSieveFirstBillions", "%n",
     [](mystuff_t& m) {
       on_gpu_sieve(m);
       m.stats.grid_count = 61036;
     },
     "  1.00G"},
    {"RateCpuSieve", "%r", nullptr, "104.86"},
    {"RateGpuSieve", "%r",
     [](mystuff_t& m) {
       on_gpu_sieve(m);
       m.stats.grid_count = 4096;
     },
     " 67.11"},
    {"RateJustBelowSinglePrecisionLimit", "%r",
     [](mystuff_t& m) {
       // 999989 * 1000 candidates in one second are 999.989 million, still printed with two
       // decimals. The next row, at 999.99 million, drops to one decimal and so reads 1000.0.
       m.threads_per_grid = 999989;
       m.stats.grid_count = 1000;
     },
     "999.99"},
    {"RateAtLimitInDoubleAboveItInSingle", "%r",
     [](mystuff_t& m) {
       m.threads_per_grid = 999990;
       m.stats.grid_count = 1000;
     },
     "1000.0"},
    {"SievePrimesCpu", "%s", nullptr, "  25000"},
    {"SievePrimesCpuUnmeasuredWait", "%s", [](mystuff_t& m) { m.stats.cpu_wait = -1.0f; }, "  25000"},
    {"SievePrimesGpu", "%s", on_gpu_sieve, "  82485"},
    {"LowerCaseWait", "%w", nullptr, "(n.a.)"},
    {"Wait", "%W", nullptr, " 12.50"},
    {"WaitZero", "%W", [](mystuff_t& m) { m.stats.cpu_wait = 0.0f; }, "  0.00"},
    {"WaitUnmeasured", "%W", [](mystuff_t& m) { m.stats.cpu_wait = -1.0f; }, "  n.a."},
    {"WaitGpuSieve", "%W", on_gpu_sieve, "  n.a."},
    {"UserAndComputer", "%U@%H", nullptr, "worker@gpu0"},
    {"EmptyIds", "<%U%H>",
     [](mystuff_t& m) {
       // Empty ids expand to nothing, without padding, so the brackets meet.
       m.v5_user_id[0] = '\0';
       m.computer_id[0] = '\0';
     },
     "<>"},
    {"Exponent", "%M|", nullptr, "50804297  |"},
    {"ExponentWidest", "%M|", [](mystuff_t& m) { m.exponent = 4294967291u; }, "4294967291|"},
    {"BitLevels", "%l-%u", nullptr, "67-68"},
    {"BitLevelsSingleDigit", "%l-%u",
     [](mystuff_t& m) {
       m.bit_min = 1;
       m.bit_max_stage = 9;
     },
     " 1- 9"},
    {"PercentSign", "%%", nullptr, "%"},
    {"ThreePercentSigns", "%%%", nullptr, "%%"},
    {"UnknownLowerCase", "%x", nullptr, "%x"},
    {"UnknownUpperCase", "%Q", nullptr, "%Q"},
    {"PercentBlank", "% %M", nullptr, "% 50804297  "},
    {"LoneFinalPercent", "done 100%", nullptr, "done 100%"},
    {"OnlyPercent", "%", nullptr, "%"},
    {"NoPlaceholders", "plain text, kept as it is", nullptr, "plain text, kept as it is"},
    {"EmptyFormat", "", nullptr, ""},
};

// The empty first argument leaves out the instantiation prefix. The row names become test names,
// so they must be unique and free of blanks and dashes.
INSTANTIATE_TEST_SUITE_P(, Placeholder, testing::ValuesIn(placeholder_cases),
                         [](const testing::TestParamInfo<placeholder_case>& info) { return std::string(info.param.name); });

TEST(ProgressLine, DateAndTimeReadOnce) {
  auto m = class_record();
  set_format(m.get(), "%d|%T|%d|%T");
  const std::time_t start = std::time(nullptr);
  const std::string out = status_line(m.get());
  const time_window w = window_since(start);
  // Two pairs of date and time, 6 + 1 + 5 characters each, with a bar between them and the line
  // end.
  ASSERT_EQ(out.size(), 6u + 1 + 5 + 1 + 6 + 1 + 5 + 1);
  // The second pair starts at 13, behind the bar, and must equal the first even if the minute
  // changes during the call.
  EXPECT_EQ(out.substr(0, 12), out.substr(13, 12)) << out;
  EXPECT_TRUE(shows_local_time(out.substr(0, 12), "%b %d|%H:%M", w)) << out;
}

// Where the header stands: the number (from 1) of the progress line below it.
std::vector<int> header_positions(const std::string& out) {
  // Splits at \n, so it suits the full PrintMode; compact lines end in \r and would run together.
  // The format under test must not itself expand to the word header.
  std::vector<int> at;
  int line = 0;
  for (const std::string& l : split_lines(out)) {
    if (l == "header") {
      at.push_back(line + 1);
    } else {
      ++line;
    }
  }
  return at;
}

TEST(ProgressHeader, FullModeRepeatsEveryTwentyLines) {
  auto m = class_record();
  set_format(m.get(), "line");
  m->stats.output_counter = 0;  // a new stage
  std::string out;
  for (int i = 0; i < 96; ++i) out += status_line(m.get());
  // Each header covers 20 lines, so 96 lines need five, and the fifth covers the last 16.
  EXPECT_EQ(header_positions(out), (std::vector<int>{1, 21, 41, 61, 81}));
  EXPECT_EQ(split_lines(out).size(), 96u + 5u);
  EXPECT_EQ(m->stats.output_counter, 4);  // 96 = 4 * 20 + 16
}

TEST(ProgressHeader, CompactModeOncePerStage) {
  auto m = class_record();
  set_format(m.get(), "line");
  m->print_mode = 1;
  for (int stage = 0; stage < 2; ++stage) {
    // Going back to 0 is what brings the header again for the second stage.
    m->stats.output_counter = 0;
    std::string out;
    for (int i = 0; i < 96; ++i) out += status_line(m.get());
    std::string expected = "header\n";
    for (int i = 0; i < 96; ++i) expected += "line\r";
    EXPECT_EQ(out, expected);
    // In compact mode the lines do not count down, so the counter stays at the 20 set by the
    // header and no second one falls due.
    EXPECT_EQ(m->stats.output_counter, 20);
  }
}

// In print_mode, 0 is full and 1 is compact. The compact full self-test ends its line with nothing
// at all, neither \n nor \r.
struct line_end_case {
  const char* name;
  int32_t mode;
  int32_t print_mode;
  const char* out;
};

class ProgressLineEnd : public testing::TestWithParam<line_end_case> {};

TEST_P(ProgressLineEnd, ByModeAndPrintMode) {
  auto m = class_record();
  set_format(m.get(), "line");
  m->mode = GetParam().mode;
  m->print_mode = GetParam().print_mode;
  EXPECT_EQ(status_line(m.get()), GetParam().out);
}

const line_end_case line_end_cases[] = {
    {"NormalFull", MODE_NORMAL, 0, "line\n"},
    {"NormalCompact", MODE_NORMAL, 1, "line\r"},
    {"FullSelfTestFull", MODE_SELFTEST_FULL, 0, "line\n"},
    {"FullSelfTestCompact", MODE_SELFTEST_FULL, 1, "line"},
};

INSTANTIATE_TEST_SUITE_P(, ProgressLineEnd, testing::ValuesIn(line_end_cases),
                         [](const testing::TestParamInfo<line_end_case>& info) { return std::string(info.param.name); });

TEST(ProgressLine, FullSelfTestHeaderForEveryCase) {
  auto m = class_record();
  set_format(m.get(), "case");
  m->mode = MODE_SELFTEST_FULL;
  std::string out;
  for (int test_case = 0; test_case < 3; ++test_case) {
    // Without this reset the counter would stand at 19 after the first case, and the next line
    // would come without a header.
    m->stats.output_counter = 0;  // each test case is a stage of its own
    out += status_line(m.get());
  }
  EXPECT_EQ(out, "header\ncase\nheader\ncase\nheader\ncase\n");
}

TEST(ProgressLine, ShortSelfTestPrintsNothingAndKeepsTheCounter) {
  // 0 is the value at which a header would be due, 7 lies within a countdown and 20 is its start;
  // none may print or change.
  for (int32_t counter : {0, 7, 20}) {
    auto m = class_record();
    m->mode = MODE_SELFTEST_SHORT;
    m->stats.output_counter = counter;
    set_format(m.get(), "%d %T %p %e %M");
    EXPECT_EQ(status_line(m.get()), "");
    EXPECT_EQ(m->stats.output_counter, counter);
  }
}

TEST(ProgressLine, LongExpansionPrintedWhole) {
  auto m = class_record();
  // The id is 49 characters long, so that a short format grows far beyond its own length.
  const std::string id(49, 'u');
  std::strcpy(m->v5_user_id, id.c_str());
  std::string format;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    format += "%U-%M;";
    expected += id + "-50804297  ;";
  }
  // The format stays below the 250 characters that the expansion reads, so nothing of it is cut
  // off.
  set_format(m.get(), format);  // 240 characters that expand to 2560
  EXPECT_EQ(status_line(m.get()), expected + "\n");
}

TEST(ProgressLine, ExpansionStopsAfterTheTwoHundredFiftiethCharacter) {
  auto m = class_record();
  // A format field without a terminator in its first 250 characters.
  std::memset(m->stats.progress_format, 'a', sizeof m->stats.progress_format);
  // Index 249 is the 250th character. The z there shows that this one is still printed, while the
  // letters behind it are not. set_format would not do here, since strcpy adds a terminator.
  m->stats.progress_format[249] = 'z';
  EXPECT_EQ(status_line(m.get()), std::string(249, 'a') + "z\n");
}

TEST(ProgressLine, PercentAtTheTwoHundredFiftiethCharacterIsLone) {
  auto m = class_record();
  std::memset(m->stats.progress_format, 'a', sizeof m->stats.progress_format);
  // The percent sign is the last character read, so it has no placeholder letter and prints as
  // itself; reading one further would turn it into %M and print the exponent.
  m->stats.progress_format[249] = '%';
  m->stats.progress_format[250] = 'M';  // past the text: not read
  EXPECT_EQ(status_line(m.get()), std::string(249, 'a') + "%\n");
}

}  // namespace
