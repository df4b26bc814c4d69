// What the build variant changes in the output lines: the letter before the
// exponent (W in the Wagstaff builds) and the count of needed classes (960
// with MORE_CLASSES) behind the mark, the partial form, %p, %e and %g.
#include <gtest/gtest.h>

#include <string>

#include "io/factor_lines.h"
#include "io/lines_test_util.h"
#include "io/progress_line.h"

namespace {

// Each test gets a new record, and the relative name results.txt lands in its own temporary
// directory, so no lines carry over between tests.
class VariantLines : public in_temp_dir {
 protected:
  std::unique_ptr<mystuff_t> m = stage_record();
};

TEST_F(VariantLines, LetterInEveryFactorAndResultLine) {
  std::strcpy(m->v5_user_id, "worker");
  std::strcpy(m->computer_id, "gpu0");
  m->stats.class_counter = NUM_CLASSES_TESTED;
  const std::string out = captured_stdout([&] {
    print_factor(m.get(), 0, "180620316395899877719");
    // A null factor text asks for the summary: of 12 factors, 10 count as shown and 2 are reported
    // as additional.
    print_factor(m.get(), 12, nullptr);
    print_result_line(m.get(), 12);
    print_result_line(m.get(), 0);
  });
  const std::string p = letter + "50804297";
  EXPECT_EQ(out, p + " has a factor: 180620316395899877719\n" + p + ": 2 additional factors not shown\n" +
                     "found 12 factors for " + p + " from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n" +
                     "no factor for " + p + " from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n");
  // With both ids set, each line in the file starts with this prefix. Standard output has no
  // prefix, and its factor line has no TF bracket.
  const std::string uid = "UID: worker/gpu0, ";
  EXPECT_EQ(read_text("results.txt"),
            uid + p + " has a factor: 180620316395899877719 [TF:67:68:velkor 0.21 barrett76_mul32_gs]\n" + uid + p +
                ": 2 additional factors not shown\n" + uid + "found 12 factors for " + p +
                " from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n" + uid + "no factor for " + p +
                " from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n");
}

TEST_F(VariantLines, MarkAndPartialFormUntilTheLastNeededClass) {
  m->stop_after_factor = 2;
  const std::string p = letter + "50804297";
  // One class short of the end, then the end itself: 95 and 96, or 959 and 960 with MORE_CLASSES.
  // Both rounds append to one results.txt, so the order of the expected lines matters.
  for (int32_t counter : {NUM_CLASSES_TESTED - 1, NUM_CLASSES_TESTED}) {
    m->stats.class_counter = counter;
    captured_stdout([&] {
      print_factor(m.get(), 0, "7");
      print_result_line(m.get(), 1);
    });
  }
  EXPECT_EQ(read_text("results.txt"),
            p + " has a factor: 7 [TF:67:68*:velkor 0.21 barrett76_mul32_gs]\n" + "found 1 factor for " + p +
                " from 2^67 to 2^68 (partially tested) [velkor 0.21 barrett76_mul32_gs]\n" + p +
                " has a factor: 7 [TF:67:68:velkor 0.21 barrett76_mul32_gs]\n" + "found 1 factor for " + p +
                " from 2^67 to 2^68 [velkor 0.21 barrett76_mul32_gs]\n");
}

// The output counter is kept away from 0 so that no header precedes the line, and the result is
// the expansion plus its line end.
std::string expand(mystuff_t* m, const char* format, int32_t class_counter, uint64_t class_time) {
  std::strcpy(m->stats.progress_format, format);
  m->stats.output_counter = 5;
  m->stats.class_counter = class_counter;
  m->stats.class_time = class_time;
  return captured_stdout([m] { print_status_line(m); });
}

TEST_F(VariantLines, ProgressFiguresOverTheNeededClasses) {
  // For %g, 96 classes of 1.234 s take 118.464 s, and 0.58835 GHz-days in that time make 429.11
  // per day; 960 classes take ten times as long and give 42.91.
  m->stats.ghzdays = 0.5883549400209199;
  EXPECT_EQ(expand(m.get(), "%p", NUM_CLASSES_TESTED / 2, 1000), " 50.0\n");
  EXPECT_EQ(expand(m.get(), "%p", NUM_CLASSES_TESTED, 1000), "100.0\n");
  // One class is left in either build, so 95000 ms gives 1m35s. With counter 1 and 1000 ms the
  // build decides: 95 s or 959 s remain.
  EXPECT_EQ(expand(m.get(), "%e", NUM_CLASSES_TESTED - 1, 95000), " 1m35s\n");
#ifdef MORE_CLASSES
  EXPECT_EQ(expand(m.get(), "%p", 1, 1000), "  0.1\n");
  EXPECT_EQ(expand(m.get(), "%e", 1, 1000), "15m59s\n");
  EXPECT_EQ(expand(m.get(), "%g", 480, 1234), "  42.91\n");
#else
  EXPECT_EQ(expand(m.get(), "%p", 1, 1000), "  1.0\n");
  EXPECT_EQ(expand(m.get(), "%e", 1, 1000), " 1m35s\n");
  EXPECT_EQ(expand(m.get(), "%g", 48, 1234), " 429.11\n");
#endif
  EXPECT_EQ(expand(m.get(), "%M", 1, 1000), "50804297  \n");
}

}  // namespace
