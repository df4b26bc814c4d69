// The stage driver's control flow against scripted class drivers: which
// classes run with which k, resume from checkpoints, the checkpoint cadence,
// StopAfterFactor, stop requests, the self-test window and verdicts, the
// add-file cadence, the console lines by mode and verbosity, and failures.
// The class drivers, the result line and the add-file merge are replaced by
// recording doubles defined here, which the linker takes before the library's.
#include "engine/tf.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/mystuff.h"
#include "engine/class_driver.h"
#include "engine/classes.h"
#include "engine/cpu_sieve.h"
#include "engine/kernel_id.h"
#include "io/checkpoint.h"
#include "io/factor_lines.h"
#include "io/io_test_util.h"
#include "io/timer.h"
#include "io/workfile.h"
#include "tf_gmp_util.h"

namespace {

const std::string prefix = NUMBER_PREFIX;

// Snapshot taken as a class begins, before the double does anything else. It therefore shows what
// tf left behind after the previous class: the checkpoint text on disk and the number of add-file
// merges so far.
struct driver_call {
  int class_number;
  uint64_t k_min;
  uint64_t k_max;
  int class_counter;
  std::string checkpoint;  // the checkpoint file as the class began ("" if none)
  int add_file_calls;      // merges before the class
};

// What the doubles do and what they saw.
struct script {
  // Off by default, so a kernel id from the CPU-sieve range gets a null driver and a test can
  // reach tf's unknown-kernel path.
  bool cpu_sieve_drivers = false;         // also drivers for ids 1..9
  std::map<int, int> factors_in_class;    // class -> factors it reports
  int quit_in_class = -1;                 // raises the stop counter while running
  int error_in_class = -1;                // leaves a device error pending
  int sleep_ms_in_first_class = 0;
  std::vector<std::array<uint32_t, 3>> res_factors;  // the self-test class's RES
  uint32_t res_count = 0;                  // RES word 0 (count) for the self-test
  work_status add_file_result = WORK_OK;

  std::vector<driver_call> calls;
  std::vector<int> result_lines;           // factors passed
  std::vector<int> result_class_counters;  // class_counter at the result line
  int add_file_calls = 0;
  // Kept only so that a test can compare addresses; it is not read through.
  const int32_t* add_file_status = nullptr;
};
// The doubles are free functions that tf reaches without a context argument, so their script and
// record live in this one global. It outlives a single test; the fixture resets it in SetUp, and
// loops that call tf repeatedly reset it themselves.
script fake;

// Stands in for one class of work. It records its arguments first, then plays the scripted side
// effects, then fills the result buffer and returns a factor count. The record comes first so that
// a class which stops or fails still counts as having been called.
int fake_driver(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max) {
  const int c = mystuff->stats.class_number;
  fake.calls.push_back({c, k_min, k_max, mystuff->stats.class_counter,
                        read_file(prefix + std::to_string(mystuff->exponent) + ".ckp"), fake.add_file_calls});
  // The call was pushed just above, so a size of 1 means the first class. The sleep is given in
  // microseconds: 1100 ms becomes 1100000.
  if (fake.calls.size() == 1 && fake.sleep_ms_in_first_class > 0) my_usleep(fake.sleep_ms_in_first_class * 1000u);
  if (c == fake.quit_in_class) mystuff->quit.fetch_add(1);
  // The driver still returns its normal factor count afterwards, so tf has to notice the pending
  // error itself and discard the class.
  if (c == fake.error_in_class) dev_set_device(1);  // no such device: the error stays pending
  // The count is written unclipped while the loop below stores at most RES_MAX_FACTORS entries. A
  // script with 11 factors thus gives a count of 11 with only the first ten readable.
  mystuff->h_RES[0] = fake.res_count;
  for (size_t i = 0; i < fake.res_factors.size() && i < RES_MAX_FACTORS; ++i) {
    // Factor i occupies words 1 + 3i to 3 + 3i, in the same order as words_of produces them;
    // factor 0 is in words 1 to 3 and factor 1 in words 4 to 6.
    for (int w = 0; w < 3; ++w) mystuff->h_RES[1 + 3 * i + w] = fake.res_factors[i][w];
  }
  const auto found = fake.factors_in_class.find(c);
  // An entry in the map wins over the buffer's count. A class without one returns res_count, which
  // is 0 unless a self-test sets it.
  return found == fake.factors_in_class.end() ? static_cast<int>(fake.res_count) : found->second;
}

}  // namespace

// This and the next three functions sit outside the unnamed namespace because they need external
// linkage: tf's own calls must resolve to them. Ids outside both ranges, KERNEL_UNKNOWN included,
// get a null pointer.
class_driver_t class_driver_for(int kernel_id) {
  if (kernel_id >= KERNEL_75BIT_MUL32_GS && kernel_id <= KERNEL_BARRETT92_MUL32_GS) return fake_driver;
  if (fake.cpu_sieve_drivers && kernel_id >= KERNEL_71BIT_MUL24 && kernel_id <= KERNEL_BARRETT92_MUL32) return fake_driver;
  return nullptr;
}

// Records the class counter at the moment of the call, which lets tests check that skipped and
// resumed classes were counted before the result was reported.
void print_result_line(mystuff_t* mystuff, int32_t factors) {
  fake.result_lines.push_back(factors);
  fake.result_class_counters.push_back(mystuff->stats.class_counter);
  // Like the real line, nothing on the screen in the short self-test.
  if (mystuff->mode != MODE_SELFTEST_SHORT) std::printf("<result line: %d>\n", factors);
}

// 1.25 is exact in binary, so the tests can compare the stored double for equality and expect the
// fixed text "1.25 GHz-days" in the start line.
double calculate_ghz_days(uint32_t, int32_t, int32_t) { return 1.25; }

work_status process_add_file(const char*, const char*, int32_t* sightings, int32_t) {
  ++fake.add_file_calls;
  fake.add_file_status = sightings;
  return fake.add_file_result;
}

namespace {

constexpr uint32_t exponent = 66362159;

// floor((2^(bits-1) - 1) / p) by GMP, at least 1.
uint64_t k_bound(uint32_t p, int bits) {
  // From 2kp + 1 < 2^bits follows k <= (2^(bits-1) - 1) / p. Computing it with GMP keeps the
  // expected bounds independent of calculate_k.
  mpz q;
  mpz_ui_pow_ui(q.get(), 2, bits - 1);
  mpz_sub_ui(q.get(), q.get(), 1);
  mpz_fdiv_q_ui(q.get(), q.get(), p);
  const uint64_t k = mpz_get_ui(q.get());
  // Low bit levels divide to zero: for 20 bits and the exponent above, 524287 / 66362159 is 0, and
  // the bound becomes 1. For 40 bits it is 8284.
  return k == 0 ? 1 : k;
}

// The classes come out in ascending order, so the class at index i is the one that runs with class
// counter i + 1. The tests use such indexes to place factors, stops and errors.
std::vector<int> needed_classes(uint32_t p = exponent) {
  std::vector<int> classes;
  for (int c = 0; c < NUM_CLASSES; ++c) {
    if (class_needed(p, 0, c)) classes.push_back(c);
  }
  return classes;
}

// Drives the real tf with a hand-filled state in a temporary directory. SetUp describes a normal
// stage from 2^60 to 2^61 with the GPU sieve on; each test changes only the fields it is about,
// then calls run and inspects the record in fake, the captured text and the files.
class Stage : public in_temp_dir {
 protected:
  void SetUp() override {
    in_temp_dir::SetUp();
    // Drops whatever the previous test scripted and recorded; without it the call lists would
    // accumulate across tests.
    fake = script{};
    m_ = std::make_unique<mystuff_t>();
    m_->exponent = exponent;
    m_->bit_min = 60;
    m_->bit_max_assignment = 61;
    m_->bit_max_stage = 61;
    m_->mode = MODE_NORMAL;
    m_->verbosity = 1;
    m_->checkpoints = 1;
    m_->checkpoint_delay = 1000000;  // writes come only from factors and stops
    // A delay of zero switches the add-file merge off, so only the tests that set a delay can see
    // it.
    m_->addfile_delay = 0;
    m_->addfile_status = 0;
    m_->compute_capability_major = 2;
    // With this flag set and the exponent above the minimum below, tf picks kernels whose names
    // end in _gs, for which the double always has a driver.
    m_->gpu_sieving = 1;
    m_->gpu_sieve_min_exp = 1000;
    std::snprintf(m_->workfile, sizeof m_->workfile, "worktodo.txt");
    std::snprintf(m_->addfile, sizeof m_->addfile, "worktodo.add");
    m_->h_RES = res_;
    // tf prepares the CPU sieve for every class of a kernel outside the GPU sieve's.
    static const bool sieve_ready = (sieve_init(), true);
    (void)sieve_ready;
    m_->sieve_primes = SIEVE_PRIMES_MIN;
  }

  // Runs tf and keeps its console output.
  int run(int class_hint = 0, uint64_t k_hint = 0, int kernel = KERNEL_UNKNOWN) {
    int result = 0;
    // The text replaces that of the previous run, so has() and the comparisons refer to the latest
    // run only. With KERNEL_UNKNOWN tf chooses the kernel itself.
    out_ = captured_stdout([&] { result = tf(m_.get(), class_hint, k_hint, kernel); });
    return result;
  }

  std::string checkpoint_name() const { return prefix + std::to_string(m_->exponent) + ".ckp"; }
  // Builds the expected file content from the current bit range of m_. Changing that range before
  // the call yields a well-formed checkpoint that belongs to a different stage.
  std::string checkpoint_line(int last_class, int factors) const {
    char line[128];
    // n is the length of the text before the checksum. The checksum covers exactly those
    // characters, not the space that is appended after them.
    const int n = std::snprintf(line, sizeof line, "%s%u %d %d %d 0.21: %d %d", prefix.c_str(), m_->exponent,
                                m_->bit_min, m_->bit_max_stage, NUM_CLASSES, last_class, factors);
    return std::string(line) + " " + hex8(checkpoint_checksum(line, n));
  }
  static std::string hex8(uint32_t x) {
    char text[9];
    // Eight digits and the terminating null fill the nine bytes exactly.
    std::snprintf(text, sizeof text, "%08X", x);
    return text;
  }
  std::string start_line() const {
    return "Starting trial factoring " + prefix + std::to_string(m_->exponent) + " from 2^" +
           std::to_string(m_->bit_min) + " to 2^" + std::to_string(m_->bit_max_stage) + " (1.25 GHz-days)\n";
  }
  std::vector<int> called_classes() const {
    std::vector<int> classes;
    for (const driver_call& call : fake.calls) classes.push_back(call.class_number);
    return classes;
  }
  bool has(const std::string& text) const { return out_.find(text) != std::string::npos; }

  std::unique_ptr<mystuff_t> m_;
  // Backs h_RES: one count word and ten factors of three words need 31 of these 32.
  uint32_t res_[32] = {};
  std::string out_;
};

TEST_F(Stage, RunsEveryNeededClassOnceInOrder) {
  // One and two factors in widely separated classes: tf must add them up to 3 rather than return
  // the last class's count.
  fake.factors_in_class = {{needed_classes()[5], 1}, {needed_classes()[90], 2}};
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(called_classes(), needed_classes());
  // Rounding down to a multiple of NUM_CLASSES makes k_min plus the class number fall into that
  // class. With 420 classes, 1000 rounds to 840 and class 5 starts at 845. A start may lie
  // slightly below the stage's lower bound, but none is skipped.
  const uint64_t k_min = k_bound(exponent, 60) / NUM_CLASSES * NUM_CLASSES;
  for (size_t i = 0; i < fake.calls.size(); ++i) {
    EXPECT_EQ(fake.calls[i].k_min, k_min + fake.calls[i].class_number);
    EXPECT_EQ(fake.calls[i].k_max, k_bound(exponent, 61));
    EXPECT_EQ(fake.calls[i].class_counter, static_cast<int>(i) + 1);
  }
  EXPECT_EQ(fake.result_lines, std::vector<int>{3});
  EXPECT_EQ(fake.result_class_counters, std::vector<int>{NUM_CLASSES_TESTED});
  EXPECT_EQ(std::string(m_->stats.kernelname), "75bit_mul32_gs");
  EXPECT_EQ(m_->stats.ghzdays, 1.25);
  EXPECT_FALSE(std::filesystem::exists(checkpoint_name()));
  const std::string head = start_line() + " k_min =  " + std::to_string(k_min) + "\n k_max =  " +
                           std::to_string(k_bound(exponent, 61)) + "\nUsing GPU kernel \"75bit_mul32_gs\"\n" +
                           "<result line: 3>\ntf(): total time spent: ";
  // The comparison stops where the elapsed time begins, since that varies from run to run; the
  // next line checks only how the text ends.
  EXPECT_EQ(out_.substr(0, head.size()), head);
  EXPECT_EQ(out_.substr(out_.size() - 3), "s\n\n");
}

// No class starts at k = 0 (q = 1): class 0 of a stage from bit level 1
// begins at k = NUM_CLASSES.
TEST_F(Stage, NeverHandsKZeroToADriver) {
  // At these levels 2^(bit_min-1) is smaller than the exponent, so the lower k rounds down to 0
  // and class 0 would start at k = 0.
  for (int bit_min : {1, 2, 20}) {
    fake = script{};
    m_->bit_min = bit_min;
    m_->bit_max_stage = 40;
    ASSERT_EQ(calculate_k(exponent, bit_min) / NUM_CLASSES, 0u);
    run();
    ASSERT_EQ(called_classes(), needed_classes());
    EXPECT_EQ(fake.calls[0].class_number, 0);
    EXPECT_EQ(fake.calls[0].k_min, uint64_t{NUM_CLASSES});
    for (size_t i = 1; i < fake.calls.size(); ++i) EXPECT_EQ(fake.calls[i].k_min, uint64_t(fake.calls[i].class_number));
  }
}

TEST_F(Stage, CheckpointAfterEveryClassWithDelayZero) {
  m_->checkpoint_delay = 0;
  fake.factors_in_class = {{needed_classes()[2], 1}};
  EXPECT_EQ(run(), 1);
  int factors = 0;
  // Nothing has finished when the first class begins, so no file may exist yet. Later calls must
  // each see a record of the class just before them.
  EXPECT_EQ(fake.calls[0].checkpoint, "");
  for (size_t i = 1; i < fake.calls.size(); ++i) {
    // The factor count is cumulative: from the class after the one with the factor, all further
    // checkpoints carry 1.
    if (fake.calls[i - 1].class_number == needed_classes()[2]) factors = 1;
    EXPECT_EQ(fake.calls[i].checkpoint, checkpoint_line(fake.calls[i - 1].class_number, factors)) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(checkpoint_name()));
}

TEST_F(Stage, CheckpointOnlyAfterFactorsWithinTheDelay) {
  const int factor_class = needed_classes()[3];
  fake.factors_in_class = {{factor_class, 2}};
  run();
  for (const driver_call& call : fake.calls) {
    // The class with the factors still sees no file, because the write follows its return. Later
    // classes find nothing and the delay never expires, so they all see that same record.
    EXPECT_EQ(call.checkpoint, call.class_number <= factor_class ? "" : checkpoint_line(factor_class, 2))
        << call.class_number;
  }
}

TEST_F(Stage, CheckpointsOffNeitherReadsWritesNorDeletes) {
  m_->checkpoints = 0;
  m_->checkpoint_delay = 0;
  // A checkpoint that would be accepted if it were read: resuming from it would skip classes and
  // make the result 2 instead of 1.
  const std::string old = checkpoint_line(200, 1);
  write_file(checkpoint_name(), old);
  fake.factors_in_class = {{needed_classes()[0], 1}};
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(called_classes(), needed_classes());
  for (const driver_call& call : fake.calls) EXPECT_EQ(call.checkpoint, old);
  EXPECT_EQ(read_file(checkpoint_name()), old);
  EXPECT_FALSE(has("checkpoint"));
}

TEST_F(Stage, ResumesAfterTheRecordedClass) {
  const std::vector<int> needed = needed_classes();
  // The number lies between needed[40] and needed[41] - 1, so whether or not the filter keeps it,
  // the next class to run is needed[41].
  const int last_finished = needed[41] - 1;  // may be a class the filter drops
  write_file(checkpoint_name(), checkpoint_line(last_finished, 3));
  fake.factors_in_class = {{needed[60], 1}};
  EXPECT_EQ(run(), 4);
  const std::vector<int> rest(needed.begin() + 41, needed.end());
  EXPECT_EQ(called_classes(), rest);
  // The 41 needed classes up to the recorded one count as done, and this is the 42nd. If the
  // skipped ones were not counted, the total at the result line would fall short.
  EXPECT_EQ(fake.calls[0].class_counter, 42);
  EXPECT_EQ(fake.result_class_counters, std::vector<int>{NUM_CLASSES_TESTED});
  EXPECT_TRUE(has("\nfound a valid checkpoint file!\n  last finished class was: " + std::to_string(last_finished) +
                  "\n  found 3 factor(s) already\n\n"));
  EXPECT_TRUE(has("tf(): time spent since restart:   "));
  EXPECT_TRUE(has("\n      estimated total time spent: "));
  EXPECT_FALSE(std::filesystem::exists(checkpoint_name()));
}

TEST_F(Stage, ResumeFromTheLastClassRunsNothing) {
  // No class is left, yet the stage must still report its 2 recorded factors, count all classes as
  // tested and delete the file.
  write_file(checkpoint_name(), checkpoint_line(NUM_CLASSES - 1, 2));
  EXPECT_EQ(run(), 2);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(fake.result_lines, std::vector<int>{2});
  EXPECT_EQ(fake.result_class_counters, std::vector<int>{NUM_CLASSES_TESTED});
  EXPECT_FALSE(std::filesystem::exists(checkpoint_name()));
  EXPECT_TRUE(has("<result line: 2>\ntf(): time spent since restart:   "));
  EXPECT_FALSE(has("estimated total time spent"));
}

TEST_F(Stage, CheckpointOfAnotherStageIsReportedAndReplaced) {
  // The file name contains only the exponent, so a stage to 2^62 and one to 2^61 share it. The
  // range is widened just to write the foreign record and then restored for the run.
  m_->bit_max_stage = 62;
  write_file(checkpoint_name(), checkpoint_line(100, 1));
  m_->bit_max_stage = 61;
  m_->checkpoint_delay = 0;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(called_classes(), needed_classes());
  EXPECT_TRUE(has("WARNING: ignoring checkpoint file \"" + checkpoint_name() + "\""));
  // After the first class the foreign file has been overwritten by a record of this stage, with no
  // factor carried over.
  EXPECT_EQ(fake.calls[1].checkpoint, checkpoint_line(fake.calls[0].class_number, 0));
}

struct stop_after_factor_case {
  const char* label;
  int stop_after_factor;
  int resumed_factors;  // -1: no checkpoint
  int factor_at;        // index among the needed classes, -1: none
  size_t classes_run;
};

TEST_F(Stage, StopAfterFactor) {
  // The resumed cases record needed[10], so 11 classes are done and the rest is NUM_CLASSES_TESTED
  // - 11. The test for stopping comes after a class, which is why a resumed factor with setting 2
  // still lets one class run.
  const stop_after_factor_case cases[] = {
      {"1 does not end the stage", 1, -1, 2, NUM_CLASSES_TESTED},
      {"2 ends it after the factor's class", 2, -1, 2, 3},
      {"2 without factors runs all", 2, -1, -1, NUM_CLASSES_TESTED},
      {"2 with a resumed factor runs one class", 2, 1, -1, 1},
      {"2 resumed without factors runs the rest", 2, 0, -1, NUM_CLASSES_TESTED - 11},
      {"1 with a resumed factor runs the rest", 1, 1, -1, NUM_CLASSES_TESTED - 11},
  };
  const std::vector<int> needed = needed_classes();
  for (const stop_after_factor_case& c : cases) {
    fake = script{};
    // A file left by an earlier case would turn the cases without a checkpoint into resumed ones.
    std::filesystem::remove(checkpoint_name());
    m_->stop_after_factor = c.stop_after_factor;
    if (c.resumed_factors >= 0) write_file(checkpoint_name(), checkpoint_line(needed[10], c.resumed_factors));
    if (c.factor_at >= 0) fake.factors_in_class = {{needed[c.factor_at], 1}};
    const int expected = (c.resumed_factors > 0 ? c.resumed_factors : 0) + (c.factor_at >= 0 ? 1 : 0);
    EXPECT_EQ(run(), expected) << c.label;
    EXPECT_EQ(fake.calls.size(), c.classes_run) << c.label;
    EXPECT_EQ(fake.result_lines, std::vector<int>{expected}) << c.label;
    // A stage cut short by a factor counts as finished: it gets its result line and its checkpoint
    // is removed, unlike a stage ended by a stop request.
    EXPECT_FALSE(std::filesystem::exists(checkpoint_name())) << c.label;
  }
}

TEST_F(Stage, StopRequestedBeforeTheFirstClass) {
  const std::string old = checkpoint_line(50, 0);
  write_file(checkpoint_name(), old);
  m_->print_mode = 1;
  m_->quit = 1;
  EXPECT_EQ(run(), RET_QUIT);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_TRUE(fake.result_lines.empty());
  // The record is read and announced but not touched, so the next start resumes from the same
  // class.
  EXPECT_EQ(read_file(checkpoint_name()), old);
  const std::string head = start_line() + " k_min =  ";
  EXPECT_EQ(out_.substr(0, head.size()), head);
  EXPECT_TRUE(has("Using GPU kernel \"75bit_mul32_gs\"\n\nfound a valid checkpoint file!\n"));
  EXPECT_EQ(out_.substr(out_.size() - 2), "\n\n");  // the resume notice, then the compact mode's line end
  EXPECT_FALSE(has("tf(): "));
}

TEST_F(Stage, StopRequestedDuringAClassEndsBeforeTheNext) {
  const std::vector<int> needed = needed_classes();
  fake.quit_in_class = needed[7];
  EXPECT_EQ(run(), RET_QUIT);
  // The class that was running when the request came is completed and recorded; index 7 makes that
  // eight calls.
  EXPECT_EQ(fake.calls.size(), 8u);
  EXPECT_TRUE(fake.result_lines.empty());
  EXPECT_EQ(read_file(checkpoint_name()), checkpoint_line(needed[7], 0));  // the request forces a write
  EXPECT_FALSE(has("tf(): "));
}

TEST_F(Stage, StopRequestedDuringTheLastClassFinishesTheStage) {
  // With no class left to skip, the request has nothing to cut off, so the stage returns its
  // factor count instead of RET_QUIT.
  fake.quit_in_class = needed_classes().back();
  fake.factors_in_class = {{needed_classes()[1], 1}};
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(called_classes(), needed_classes());
  EXPECT_EQ(fake.result_lines, std::vector<int>{1});
  EXPECT_FALSE(std::filesystem::exists(checkpoint_name()));
}

TEST_F(Stage, VerbosityZeroKeepsOnlyTheStageLines) {
  m_->verbosity = 0;
  // Recording the class at index 94 leaves only the end of the stage to run while still producing
  // the resume notice.
  write_file(checkpoint_name(), checkpoint_line(needed_classes()[94], 0));
  EXPECT_EQ(run(), 0);
  const std::string head = start_line() + "\nfound a valid checkpoint file!\n\n<result line: 0>\n";
  EXPECT_EQ(out_.substr(0, head.size()), head);
  EXPECT_FALSE(has("k_min"));
  EXPECT_FALSE(has("Using GPU kernel"));
  EXPECT_TRUE(has("tf(): time spent since restart:   "));
}

TEST_F(Stage, CompactModeEndsTheProgressLineBeforeTheResult) {
  m_->print_mode = 1;
  run();
  // The text starts with the closing quote of the kernel line. The doubles print no progress, so
  // the line end shows up as one empty line before the result.
  EXPECT_TRUE(has("\"\n\n<result line: 0>\n"));
}

TEST_F(Stage, InvalidMode) {
  m_->mode = 3;
  EXPECT_EQ(run(), -1);
  // The mode is rejected after the start line and before any k bounds or kernel line are printed.
  EXPECT_EQ(out_, start_line() + "ERROR, invalid mode for tf(): 3\n");
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Stage, NoKernelAbove95Bits) {
  m_->bit_min = 95;
  m_->bit_max_stage = 96;
  // No kernel fits, so the id stays 0 and the driver lookup returns null. The stage must fail
  // rather than claim that the range holds no factor.
  EXPECT_EQ(run(), RET_CUDA_ERROR);
  EXPECT_TRUE(has("Using GPU kernel \"UNKNOWN kernel\"\nERROR: Unknown kernel selected (0)!\n"));
  EXPECT_TRUE(fake.result_lines.empty());
}

// A kernel without a class driver (every kernel of the real table has one;
// here the CPU-sieve stand-ins are switched off) fails the stage with the
// unknown-kernel line and is never reported as done.
TEST_F(Stage, KernelWithoutDriverFails) {
  // Without the GPU sieve tf chooses the kernel with id 2, which lies in the range for which the
  // double returns null here.
  m_->gpu_sieving = 0;
  EXPECT_EQ(run(), RET_CUDA_ERROR);
  EXPECT_TRUE(has("Using GPU kernel \"75bit_mul32\"\nERROR: Unknown kernel selected (2)!\n"));
  EXPECT_TRUE(fake.result_lines.empty());
  EXPECT_FALSE(std::filesystem::exists(checkpoint_name()));
}

TEST_F(Stage, DeviceErrorAfterAClass) {
  m_->checkpoint_delay = 0;
  const std::vector<int> needed = needed_classes();
  fake.error_in_class = needed[4];
  // The failing class also returns a factor, to show that a count from a class with a device error
  // is not added or saved.
  fake.factors_in_class = {{needed[4], 1}};
  EXPECT_EQ(run(), RET_CUDA_ERROR);
  EXPECT_EQ(fake.calls.size(), 5u);
  EXPECT_TRUE(has("ERROR: cudaGetLastError() returned 10: invalid device ordinal\n"));
  EXPECT_EQ(read_file(checkpoint_name()), checkpoint_line(needed[3], 0));  // the failed class is not recorded
  EXPECT_TRUE(fake.result_lines.empty());
}

TEST_F(Stage, AddFileMergedWhenDueAndSwitchedOffOnFailure) {
  m_->addfile_status = -1;  // the first call of a process starts the add-file timer
  m_->addfile_delay = 1;
  // Longer than the delay of one second, so the merge is due as soon as the first class returns.
  fake.sleep_ms_in_first_class = 1100;
  fake.add_file_result = WORK_ADDFILE_READ_FAILED;
  run();
  EXPECT_EQ(m_->addfile_status, 0);
  EXPECT_EQ(fake.add_file_calls, 1);
  EXPECT_EQ(fake.calls[1].add_file_calls, 1);  // right after the slow first class
  EXPECT_EQ(fake.add_file_status, &m_->addfile_status);
  // The failure sets the delay to zero, the same value that means off, so no further merge is
  // tried during the stage.
  EXPECT_EQ(m_->addfile_delay, 0);
}

TEST_F(Stage, AddFileLeftAloneWhenOffOrNotDue) {
  // Zero means switched off; the large value means on but not yet due. Neither may be altered by
  // the run.
  for (int delay : {0, 1000000}) {
    fake = script{};
    m_->addfile_delay = delay;
    run();
    EXPECT_EQ(fake.add_file_calls, 0) << delay;
    EXPECT_EQ(m_->addfile_delay, delay);
  }
}

// The self-test modes: one class, no files, a verdict.
class SelfTestStage : public Stage {
 protected:
  // The base SetUp must run first: it creates m_ and fills it for a normal stage, and the lines
  // after it override the mode and range.
  void SetUp() override {
    Stage::SetUp();
    m_->mode = MODE_SELFTEST_FULL;
    m_->selftest_type = 1;
    m_->selftest_random_offset = 0;
    m_->bit_min = 64;
    m_->bit_max_stage = 65;
  }
  // The words of q = 2kp + 1 by GMP, most significant first, in limbs of
  // the given width.
  static std::array<uint32_t, 3> words_of(uint64_t k, int bits_per_word = 32) {
    mpz q = mpz_from_u64(k);
    mpz_mul_ui(q.get(), q.get(), 2ul * exponent);
    mpz_add_ui(q.get(), q.get(), 1);
    std::array<uint32_t, 3> w{};
    // Takes the lowest limb first and shifts it out, so the array fills from the end. The value
    // 2^24 + 1 gives 0, 1, 1 in 24-bit limbs but 0, 0, 01000001 in 32-bit ones.
    for (int i = 2; i >= 0; --i) {
      mpz part;
      mpz_fdiv_r_2exp(part.get(), q.get(), bits_per_word);
      w[i] = static_cast<uint32_t>(mpz_get_ui(part.get()));
      mpz_fdiv_q_2exp(q.get(), q.get(), bits_per_word);
    }
    return w;
  }
  static std::string words_text(const std::array<uint32_t, 3>& w) {
    return hex8(w[0]) + " " + hex8(w[1]) + " " + hex8(w[2]);
  }
};

// The first k from k on whose class can hold factors.
uint64_t needed_k(uint64_t k) {
  while (!class_needed(exponent, 0, static_cast<int>(k % NUM_CLASSES))) ++k;
  return k;
}

// Inside the stage from 2^64 to 2^65.
const uint64_t known_k = needed_k(200000000123ull);

struct verdict_case {
  const char* label;
  std::vector<int> reported;  // 1: the expected factor, 0: another one
  int verdict;
};

TEST_F(SelfTestStage, Verdicts) {
  // A pass requires the expected factor exactly once among the entries that were stored. Other
  // factors beside it are accepted; a duplicate, or a hit that did not fit into the buffer, is
  // not.
  const verdict_case cases[] = {
      {"no factor", {}, RET_SELFTEST_NO_FACTOR},
      {"the factor", {1}, RET_SELFTEST_PASSED},
      {"the factor among others", {0, 1, 0}, RET_SELFTEST_PASSED},
      {"the factor twice", {1, 1}, RET_SELFTEST_WRONG_FACTOR},
      {"another factor", {0}, RET_SELFTEST_WRONG_FACTOR},
      {"the factor beyond the tenth", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, RET_SELFTEST_WRONG_FACTOR},
  };
  for (int mode : {MODE_SELFTEST_SHORT, MODE_SELFTEST_FULL}) {
    for (const verdict_case& c : cases) {
      fake = script{};
      m_->mode = mode;
      fake.res_count = static_cast<uint32_t>(c.reported.size());
      std::string reported_lines;
      for (size_t i = 0; i < c.reported.size(); ++i) {
        // The other factors keep the residue of known_k and differ by slot: slot 0 is one class
        // period further on, slot 2 three periods.
        const auto w = words_of(c.reported[i] ? known_k : known_k + NUM_CLASSES * (i + 1));
        fake.res_factors.push_back(w);
        // Entries past the buffer's capacity are not listed, although the result line below still
        // shows the full count of 11.
        if (i < RES_MAX_FACTORS) reported_lines += "  reported result: " + words_text(w) + "\n";
      }
      const std::string name = prefix + std::to_string(exponent);
      std::string verdict_lines;
      if (c.verdict == RET_SELFTEST_NO_FACTOR) {
        verdict_lines = "ERROR: selftest failed for " + name + "\n  no factor found\n";
      } else if (c.verdict == RET_SELFTEST_WRONG_FACTOR) {
        verdict_lines = "ERROR: selftest failed for " + name + "!\n  expected result: " + words_text(words_of(known_k)) +
                        "\n" + reported_lines;
      } else if (mode == MODE_SELFTEST_FULL) {
        verdict_lines = "selftest for " + name + " passed!\n";
      }
      // The two hints must agree: the class passed is the residue of the k passed.
      EXPECT_EQ(run(static_cast<int>(known_k % NUM_CLASSES), known_k, KERNEL_BARRETT76_MUL32_GS), c.verdict) << c.label;
      ASSERT_EQ(fake.calls.size(), 1u);
      EXPECT_EQ(fake.calls[0].class_number, static_cast<int>(known_k % NUM_CLASSES));
      if (mode == MODE_SELFTEST_SHORT) {
        EXPECT_EQ(out_, verdict_lines) << c.label;  // nothing else, not even the time summary
      } else {
        const std::string head = start_line() + "Using GPU kernel \"barrett76_mul32_gs\"\n<result line: " +
                                 std::to_string(c.reported.size()) + ">\n" + verdict_lines + "tf(): total time spent: ";
        EXPECT_EQ(out_.substr(0, head.size()), head) << c.label;
      }
      // Checkpoints are enabled in the fixture, so an empty directory shows that the self-test
      // modes themselves keep tf from writing files.
      EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path())) << c.label;
    }
  }
}

TEST_F(SelfTestStage, SeventyOneBitKernelComparesTwentyFourBitLimbs) {
  fake.cpu_sieve_drivers = true;
  m_->bit_min = 60;
  m_->bit_max_stage = 61;
  const uint64_t k = needed_k(4000000001ull);
  fake.res_count = 1;
  // This q is a little under 2^59: it needs all three 24-bit limbs but leaves the top 32-bit word
  // zero. The same number in the wrong limb width must therefore be taken for a wrong factor.
  fake.res_factors = {words_of(k, 24)};
  EXPECT_EQ(run(static_cast<int>(k % NUM_CLASSES), k, KERNEL_71BIT_MUL24), RET_SELFTEST_PASSED);
  fake.res_factors = {words_of(k, 32)};
  EXPECT_EQ(run(static_cast<int>(k % NUM_CLASSES), k, KERNEL_71BIT_MUL24), RET_SELFTEST_WRONG_FACTOR);
}

TEST_F(SelfTestStage, WindowAroundTheKnownFactor) {
  // In full self-test mode the k lines appear only from verbosity 2 on.
  m_->verbosity = 2;
  fake.res_count = 1;
  fake.res_factors = {words_of(known_k)};
  m_->selftest_random_offset = 12345;
  EXPECT_EQ(run(static_cast<int>(known_k % NUM_CLASSES), known_k), RET_SELFTEST_PASSED);
  const uint64_t w = NUM_CLASSES == 420 ? 50000000 : 500000000;
  // The start is moved back to a multiple of w, then two widths and the offset further. With 420
  // classes it is 200000000000 - 12345 - 100000000 = 199899987655, and the end 200099987655, so
  // known_k lies inside. The end counts from this start, not from the rounded k_min.
  const uint64_t start = known_k - 12345 - known_k % w - 2 * w;
  const uint64_t k_min = start / NUM_CLASSES * NUM_CLASSES;
  EXPECT_TRUE(has(" k_min =  " + std::to_string(k_min) + "\n k_hint = " + std::to_string(known_k) +
                  "\n k_max =  " + std::to_string(start + 4 * w) + "\n"));
  EXPECT_EQ(fake.calls[0].k_min, k_min + known_k % NUM_CLASSES);
  EXPECT_EQ(fake.calls[0].k_max, start + 4 * w);
}

TEST_F(SelfTestStage, SmallHintKeepsTheStagesLowerBound) {
  m_->verbosity = 2;
  m_->bit_min = 40;
  m_->bit_max_stage = 64;
  // This k is smaller than w, so k % w is k itself and the window would start below zero. In
  // unsigned arithmetic that wraps to a huge number, which must not become the lower bound.
  const uint64_t k = needed_k(7000001);
  fake.res_count = 1;
  fake.res_factors = {words_of(k)};
  m_->selftest_random_offset = 777;
  EXPECT_EQ(run(static_cast<int>(k % NUM_CLASSES), k), RET_SELFTEST_PASSED);
  const uint64_t w = NUM_CLASSES == 420 ? 50000000 : 500000000;
  const uint64_t k_min = k_bound(exponent, 40) / NUM_CLASSES * NUM_CLASSES;
  // The subtraction wraps and adding 2w brings it back, as unsigned arithmetic is modulo 2^64.
  // With 420 classes the end is 100000000 - 777 = 99999223, and k_min comes from k_bound 8284,
  // rounded down to 7980.
  const uint64_t end = k - 777 - k % w + 2 * w;  // the wrapped start plus 4 W
  EXPECT_TRUE(has(" k_min =  " + std::to_string(k_min) + "\n k_hint = " + std::to_string(k) + "\n k_max =  " +
                  std::to_string(end) + "\n"));
}

TEST_F(SelfTestStage, FullModeAtVerbosityOneHidesTheKLines) {
  fake.res_count = 1;
  fake.res_factors = {words_of(known_k)};
  EXPECT_EQ(run(static_cast<int>(known_k % NUM_CLASSES), known_k), RET_SELFTEST_PASSED);
  EXPECT_FALSE(has("k_min"));
  // The kernel line needs less verbosity than the k lines. For 2^64 to 2^65 tf itself chooses this
  // kernel, not the one it takes for 2^60 to 2^61.
  EXPECT_TRUE(has("Using GPU kernel \"barrett76_mul32_gs\"\n"));
}

}  // namespace
