// The assignment loop against scripted stages and a scripted work file: which
// stages run, what the work file is told after each, the messages and the
// loop's verdict (0: clean up and exit 0; 1: exit 1 at once). The stage rule
// is checked against its worked examples and against k bounds from GMP.
#include <gmp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "app/assignment_loop.h"
#include "io/io_test_util.h"
#include "test_names.h"

namespace {

// floor((2^(bits-1) - 1) / p), the largest k with 2kp + 1 < 2^bits, by GMP.
uint64_t k_bound(uint32_t p, int bits) {
  mpz_t k;
  mpz_init(k);
  mpz_ui_pow_ui(k, 2, static_cast<unsigned long>(bits - 1));
  // Since 2kp is even, 2kp + 1 < 2^bits means 2kp <= 2^bits - 2, and halving that gives kp <=
  // 2^(bits-1) - 1. With p = 1000 and bits = 11 the bound is 1023 / 1000, so k = 1.
  mpz_sub_ui(k, k, 1);
  mpz_fdiv_q_ui(k, k, p);
  // Returns only the low bits that fit an unsigned long, so a caller must keep the quotient within
  // 64 bits.
  const uint64_t value = mpz_get_ui(k);
  mpz_clear(k);
  return value;
}

// One worked example: an assignment and the upper bit level its first stage must end at.
struct cut_case {
  const char* name;
  uint32_t exponent;
  int32_t bit_min, bit_max;
  int32_t first_stage_max;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of its raw bytes.
void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

class StageCut : public testing::TestWithParam<cut_case> {};

TEST_P(StageCut, FirstStage) {
  const cut_case& c = GetParam();
  EXPECT_EQ(first_stage_bit_max(c.exponent, c.bit_min, c.bit_max), c.first_stage_max);
}

// For 332192831 from 60 bits, the k range is about 5.4e10 up to 65 bits and about 1.09e11 up to
// 66, and the cut falls between them. For 50804297 from 67 bits, the first level alone holds about
// 1.5e12 values of k, yet a stage still takes at least one level, hence 68.
INSTANTIATE_TEST_SUITE_P(
    Examples, StageCut,
    testing::Values(cut_case{"p332192831_60_70", 332192831, 60, 70, 65},
                    cut_case{"p50804297_67_72", 50804297, 67, 72, 68},
                    cut_case{"p332192831_60_64_one_stage", 332192831, 60, 64, 64},
                    // One bit level whose k range is far above the threshold.
                    cut_case{"p1000003_60_61_one_level", 1000003, 60, 61, 61},
                    cut_case{"p1000003_1_64", 1000003, 1, 64, 57}),
    name_field{});

// The rule's defining property, with k bounds from GMP, for random ranges.
TEST(StageCut, HighestLevelWithinThreshold) {
  // The fixed seed repeats the same ranges on every run, so a failure can be reproduced from its
  // trace.
  std::mt19937 rng(20261226);
  for (int trial = 0; trial < 2000; ++trial) {
    const uint32_t p = 1000 + rng() % 1000000000u;
    const int32_t bit_min = 1 + static_cast<int32_t>(rng() % 70);
    // The remainder is at most 95 - bit_min - 1, so bit_max runs from bit_min + 1 to 95 and the
    // range is never empty.
    const int32_t bit_max = bit_min + 1 + static_cast<int32_t>(rng() % (95 - bit_min - 1 + 1));
    // The test of bit_max comes first because it also keeps bit_min below 64 for the k_bound call
    // behind it. A bound of 0 arises when 2^(bit_min-1) - 1 is below p: p = 1000 is skipped at
    // bit_min 10 (511 / 1000) and kept at 11.
    if (bit_max > 64 || k_bound(p, bit_min) == 0) continue;  // k bounds beyond 64 bits, or the k = 0 special case
    const uint64_t k0 = k_bound(p, bit_min);
    // Number of k values between the bound of bit_min and that of level b, the quantity the
    // threshold limits.
    const auto range = [&](int32_t b) { return k_bound(p, b) - k0; };
    const int32_t b = first_stage_bit_max(p, bit_min, bit_max);
    SCOPED_TRACE("p=" + std::to_string(p) + " " + std::to_string(bit_min) + "-" + std::to_string(bit_max));
    // These two stop the test at once, because the checks below take b for a level inside the
    // assignment.
    ASSERT_GT(b, bit_min);
    ASSERT_LE(b, bit_max);
    // An assignment that fits the threshold as a whole must not be split.
    if (range(bit_max) <= STAGE_K_THRESHOLD) {
      EXPECT_EQ(b, bit_max);
    } else if (b > bit_min + 1) {
      // The chosen level fits and the next one does not, which together make it the highest
      // possible cut.
      EXPECT_LE(range(b), STAGE_K_THRESHOLD);
      EXPECT_GT(range(b + 1), STAGE_K_THRESHOLD);
      EXPECT_LT(b, bit_max);
    } else {
      EXPECT_GT(range(b), STAGE_K_THRESHOLD);
    }
  }
}

// ---- The loop against a script ---------------------------------------------

struct work_line {
  uint32_t exponent;
  int32_t bit_min, bit_max;
};

// What a stage found in the shared record when it was called. The comparison lets a test check the
// whole sequence of calls in one expectation.
struct stage_call {
  uint32_t exponent;
  int32_t bit_min, bit_max_stage;
  bool operator==(const stage_call& o) const {
    return exponent == o.exponent && bit_min == o.bit_min && bit_max_stage == o.bit_max_stage;
  }
};

// The arguments of one rewrite; a bit_min_new of 0 asks for removal of the line, any other value
// for a raised lower level.
struct rewrite_call {
  uint32_t exponent;
  int32_t bit_min, bit_max, bit_min_new;
  bool operator==(const rewrite_call& o) const {
    return exponent == o.exponent && bit_min == o.bit_min && bit_max == o.bit_max && bit_min_new == o.bit_min_new;
  }
};

// What the scripted calls see and answer; one script per test.
struct script {
  std::vector<work_line> work;           // the work file, first line first
  work_status next_status = WORK_OK;     // answered instead of an assignment when not WORK_OK
  work_status rewrite_status = WORK_OK;  // answered by every rewrite
  std::vector<int> stage_results;        // tf's result per call; factor count 0 beyond the list
  int raise_quit_at = -1;                // the stage call during which a signal arrives
  std::vector<stage_call> stages;
  std::vector<rewrite_call> rewrites;
  // Counts every request for an assignment, including those answered with an error or with an
  // empty work file.
  int next_calls = 0;
};

// The loop takes plain functions, which cannot carry a test's state, so they reach the script
// through this pointer. The fixture sets it before each test and clears it afterwards; the
// scripted calls must not run outside that span.
script* current = nullptr;

int scripted_stage(mystuff_t* mystuff, int class_hint, uint64_t k_hint, int kernel) {
  EXPECT_EQ(class_hint, 0);
  EXPECT_EQ(k_hint, 0u);
  EXPECT_EQ(kernel, 0);
  // Taken before the call is recorded, so the first stage has index 0 in both stage_results and
  // raise_quit_at.
  const size_t n = current->stages.size();
  current->stages.push_back({mystuff->exponent, mystuff->bit_min, mystuff->bit_max_stage});
  // Stands in for the signal handler: the counter goes up while the stage runs, but what the stage
  // returns still comes from stage_results. A test can therefore combine a stop request with a
  // finished or an interrupted stage.
  if (static_cast<int>(n) == current->raise_quit_at) mystuff->quit.fetch_add(1);
  return n < current->stage_results.size() ? current->stage_results[n] : 0;
}

work_status scripted_next(const char* workfile, uint32_t* exponent, int32_t* bit_min, int32_t* bit_max, int32_t) {
  EXPECT_STREQ(workfile, "worktodo.txt");
  ++current->next_calls;
  // A scripted error wins over the list of work, and the output arguments stay untouched unless
  // WORK_OK is returned.
  if (current->next_status != WORK_OK) return current->next_status;
  if (current->work.empty()) return WORK_NO_VALID_ASSIGNMENT;
  *exponent = current->work.front().exponent;
  *bit_min = current->work.front().bit_min;
  *bit_max = current->work.front().bit_max;
  return WORK_OK;
}

work_status scripted_rewrite(const char*, uint32_t exponent, int32_t bit_min, int32_t bit_max, int32_t bit_min_new) {
  // Recorded before the scripted status is looked at, so failed rewrites show up in the list too.
  current->rewrites.push_back({exponent, bit_min, bit_max, bit_min_new});
  // On failure the work list stays unchanged, as if the file had not been rewritten.
  if (current->rewrite_status != WORK_OK) return current->rewrite_status;
  // Needs a non-empty list: the loop may only rewrite an assignment it was handed, and that is the
  // first one.
  work_line& first = current->work.front();
  EXPECT_EQ(first.exponent, exponent);
  // Removal makes the next assignment the first line, while a raise keeps the line in place with
  // only its lower level changed.
  if (bit_min_new == 0) {
    current->work.erase(current->work.begin());
  } else {
    first.bit_min = bit_min_new;
  }
  return WORK_OK;
}

// The initialisers go by position: stage, reader, rewriter.
const assignment_loop_calls scripted_calls{scripted_stage, scripted_next, scripted_rewrite};

// Runs the real loop with the scripted calls in place of the GPU stage and the work file. A test
// fills s, calls run(), then checks the verdict, the recorded calls and the captured output.
class AssignmentLoop : public testing::Test {
 protected:
  void SetUp() override {
    record_ = std::make_unique<mystuff_t>();
    mystuff = record_.get();
    // scripted_next expects exactly this name, and the expected messages quote it.
    std::snprintf(mystuff->workfile, sizeof mystuff->workfile, "worktodo.txt");
    mystuff->verbosity = 1;
    mystuff->stages = 1;
    current = &s;
  }
  void TearDown() override { current = nullptr; }

  // Runs the loop in work-file mode, or on the "-tf" assignment when given.
  int run(const work_line* tf_assignment = nullptr) {
    // Without a "-tf" assignment the defaults stand, which select work-file mode.
    command_line options;
    if (tf_assignment) {
      options.use_worktodo = 0;
      options.tf_exponent = tf_assignment->exponent;
      options.tf_bit_min = tf_assignment->bit_min;
      options.tf_bit_max = tf_assignment->bit_max;
    }
    // Neither of the loop's two verdicts, so a value left unset cannot pass for a result.
    int verdict = -1;
    out = captured_stdout([&] { verdict = run_assignment_loop(mystuff, options, scripted_calls); });
    return verdict;
  }

  std::unique_ptr<mystuff_t> record_;
  mystuff_t* mystuff = nullptr;
  script s;
  std::string out;
};

// The expected stages of 332192831 from 60 to 70 bits: the first takes five levels up to 65, and
// each later one exceeds the threshold and takes a single level.
const std::vector<stage_call> six_stages = {{332192831, 60, 65}, {332192831, 65, 66}, {332192831, 66, 67},
                                            {332192831, 67, 68}, {332192831, 68, 69}, {332192831, 69, 70}};

const char* const no_valid_line = "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"";

TEST_F(AssignmentLoop, WorkFileStagesRaiseTheLowerLevelThenRemove) {
  s.work = {{332192831, 60, 70}};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.stages, six_stages);
  // Each rewrite must name the line as the previous one left it: after 60 was raised to 65, the
  // next call looks for 65 to 70. The last stage reaches bit_max and removes the line with 0.
  const std::vector<rewrite_call> expected = {{332192831, 60, 70, 65}, {332192831, 65, 70, 66},
                                              {332192831, 66, 70, 67}, {332192831, 67, 70, 68},
                                              {332192831, 68, 70, 69}, {332192831, 69, 70, 0}};
  EXPECT_EQ(s.rewrites, expected);
  EXPECT_TRUE(s.work.empty());
  // One call hands out the assignment and a second finds the file empty; the stages in between do
  // not read the file again.
  EXPECT_EQ(s.next_calls, 2);
  const std::vector<std::string> lines = split_lines(out);
  ASSERT_EQ(lines.size(), 2u) << out;
  // rfind with position 0 tests for a prefix, which leaves the text after the bracket open.
  EXPECT_EQ(lines[0].rfind("got assignment: exp=332192831 bit_min=60 bit_max=70 (", 0), 0u) << out;
  EXPECT_EQ(lines[1], no_valid_line);
}

// A "-tf" assignment has no line in the work file, so the same six stages run with neither a read
// nor a rewrite.
TEST_F(AssignmentLoop, CommandLineAssignmentRunsEveryStageAndNoRewrite) {
  const work_line tf_assignment{332192831, 60, 70};
  EXPECT_EQ(run(&tf_assignment), 0);
  EXPECT_EQ(s.stages, six_stages);
  EXPECT_TRUE(s.rewrites.empty());
  EXPECT_EQ(s.next_calls, 0);
}

// The whole range runs as one stage although it is above the threshold, so one removal is the only
// rewrite.
TEST_F(AssignmentLoop, StagesOffIsOneStage) {
  mystuff->stages = 0;
  s.work = {{332192831, 60, 70}};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.stages, (std::vector<stage_call>{{332192831, 60, 70}}));
  EXPECT_EQ(s.rewrites, (std::vector<rewrite_call>{{332192831, 60, 70, 0}}));
}

// The first assignment needs five single-level stages, the other two one each. The output must end
// with the message for the emptied file, which is how a normal run finishes.
TEST_F(AssignmentLoop, EveryAssignmentOfTheWorkFile) {
  s.work = {{50804297, 67, 72}, {332192831, 60, 64}, {66362159, 64, 65}};
  EXPECT_EQ(run(), 0);
  const std::vector<stage_call> expected = {{50804297, 67, 68},  {50804297, 68, 69}, {50804297, 69, 70},
                                            {50804297, 70, 71},  {50804297, 71, 72}, {332192831, 60, 64},
                                            {66362159, 64, 65}};
  EXPECT_EQ(s.stages, expected);
  EXPECT_TRUE(s.work.empty());
  EXPECT_EQ(split_lines(out).back(), no_valid_line);
}

// StopAfterFactor, a factor found in the first of several stages.
struct stop_after_factor_case {
  const char* name;
  int32_t stop_after_factor;
  size_t stages_run;
};
void PrintTo(const stop_after_factor_case& c, std::ostream* os) { *os << c.name; }

// AssignmentLoop already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StopAfterFactor : public AssignmentLoop, public testing::WithParamInterface<stop_after_factor_case> {};

TEST_P(StopAfterFactor, FactorInTheFirstStage) {
  mystuff->stop_after_factor = GetParam().stop_after_factor;
  s.work = {{332192831, 60, 70}};
  // Only the first stage reports a factor; calls beyond the list answer 0.
  s.stage_results = {1};
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(s.stages.size(), GetParam().stages_run);
  EXPECT_EQ(s.stages.front(), (stage_call{332192831, 60, 65}));
  EXPECT_TRUE(s.work.empty());
  // Skipped stages: the assignment is removed, not modified.
  if (GetParam().stages_run == 1) {
    EXPECT_EQ(s.rewrites, (std::vector<rewrite_call>{{332192831, 60, 70, 0}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, StopAfterFactor,
                         testing::Values(stop_after_factor_case{"off_every_stage_runs", 0, 6},
                                         stop_after_factor_case{"after_stage", 1, 1},
                                         stop_after_factor_case{"after_class", 2, 1}),
                         name_field{});

// Here the factors turn up when no stage is left to skip. The line is removed like any other, and
// the next assignment still runs, so stopping applies to one assignment and not to the whole loop.
TEST_F(AssignmentLoop, StopAfterFactorInTheLastStageRemovesAsUsual) {
  mystuff->stop_after_factor = 1;
  s.work = {{50804297, 67, 69}, {66362159, 64, 65}};
  s.stage_results = {0, 3, 2};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.stages, (std::vector<stage_call>{{50804297, 67, 68}, {50804297, 68, 69}, {66362159, 64, 65}}));
  const std::vector<rewrite_call> expected = {{50804297, 67, 69, 68}, {50804297, 68, 69, 0}, {66362159, 64, 65, 0}};
  EXPECT_EQ(s.rewrites, expected);
}

TEST_F(AssignmentLoop, StopRequestDuringAStageLeavesTheWorkFile) {
  s.work = {{332192831, 60, 70}};
  // The second stage is interrupted, so its levels are not done and must not be recorded. The line
  // stays at the 65 written after the first stage, where a later run can resume.
  s.stage_results = {0, RET_QUIT};
  s.raise_quit_at = 1;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.stages.size(), 2u);
  EXPECT_EQ(s.rewrites, (std::vector<rewrite_call>{{332192831, 60, 70, 65}}));
  EXPECT_EQ(s.work.front().bit_min, 65);
  EXPECT_EQ(s.next_calls, 1);
}

// A signal while the last class of a stage runs: tf finishes the stage, the
// rewrite follows, and neither the next stage nor the next assignment starts.
TEST_F(AssignmentLoop, StopRequestDuringTheLastClassOfAStage) {
  s.work = {{332192831, 60, 70}, {66362159, 64, 65}};
  // With no scripted results the stage returns 0 rather than RET_QUIT, so it counts as finished
  // and its rewrite is due.
  s.raise_quit_at = 0;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.stages, (std::vector<stage_call>{{332192831, 60, 65}}));
  EXPECT_EQ(s.rewrites, (std::vector<rewrite_call>{{332192831, 60, 70, 65}}));
  EXPECT_EQ(s.next_calls, 1);
}

// The finished assignment is removed before the loop ends; otherwise a later run would repeat it.
// The second assignment is neither requested nor changed.
TEST_F(AssignmentLoop, StopRequestDuringTheLastStageEndsBeforeTheNextAssignment) {
  s.work = {{66362159, 64, 65}, {332192831, 60, 64}};
  s.raise_quit_at = 0;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.rewrites, (std::vector<rewrite_call>{{66362159, 64, 65, 0}}));
  EXPECT_EQ(s.next_calls, 1);
  EXPECT_EQ(s.work.size(), 1u);
}

TEST_F(AssignmentLoop, CudaErrorEndsAtOnceWithoutRewrite) {
  s.work = {{332192831, 60, 70}};
  s.stage_results = {0, RET_CUDA_ERROR};
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(s.stages.size(), 2u);
  // The one rewrite belongs to the first stage, which succeeded; the failed stage adds none.
  EXPECT_EQ(s.rewrites.size(), 1u);
}

// A negative result is not a factor count. Treating it as a finished stage would remove an
// assignment that was never tested.
TEST_F(AssignmentLoop, StageThatCouldNotRunIsNeverDone) {
  s.work = {{332192831, 60, 64}};
  s.stage_results = {-1};
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(s.rewrites.empty());
}

// The GPU sieve's minimum exponent, with the default GPUSievePrimes.
struct gpu_sieve_case {
  const char* name;
  int32_t gpu_sieving;
  bool from_command_line;
  int verdict;
  size_t stages_run;
};
void PrintTo(const gpu_sieve_case& c, std::ostream* os) { *os << c.name; }

class GpuSieveMinimum : public AssignmentLoop, public testing::WithParamInterface<gpu_sieve_case> {};

TEST_P(GpuSieveMinimum, ExponentBelowIsRefused) {
  const gpu_sieve_case& c = GetParam();
  mystuff->gpu_sieving = c.gpu_sieving;
  mystuff->gpu_sieve_min_exp = 1055144;
  // 1000003 lies below the minimum of 1055144, so only the sieve setting decides whether it runs.
  const work_line assignment{1000003, 60, 61};
  // Filled in both modes; a "-tf" run does not read it.
  s.work = {assignment};
  EXPECT_EQ(run(c.from_command_line ? &assignment : nullptr), c.verdict);
  EXPECT_EQ(s.stages.size(), c.stages_run);
  const std::string refusal =
      "ERROR: GPU sieve requested but current settings don't allow exponents below\n"
      "       1055144. You can decrease the value of GPUSievePrimes in velkor.ini \n"
      "       lower this limit.\n";
  // The refusal must appear exactly in the cases that end with verdict 1, so the CPU sieve case
  // also proves its absence.
  EXPECT_EQ(out.find(refusal) != std::string::npos, c.verdict == 1) << out;
}

INSTANTIATE_TEST_SUITE_P(Sieves, GpuSieveMinimum,
                         testing::Values(gpu_sieve_case{"gpu_sieve_work_file", 1, false, 1, 0},
                                         gpu_sieve_case{"gpu_sieve_command_line", 1, true, 1, 0},
                                         gpu_sieve_case{"cpu_sieve_runs", 0, false, 0, 1}),
                         name_field{});

// The limit is inclusive: only exponents below it are refused.
TEST_F(AssignmentLoop, GpuSieveMinimumItselfIsAccepted) {
  mystuff->gpu_sieving = 1;
  mystuff->gpu_sieve_min_exp = 1055144;
  s.work = {{1055144, 60, 61}};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.stages.size(), 1u);
}

// The reader's codes: each ends the loop with its line and exit code 0.
struct next_case {
  const char* name;
  work_status status;
  const char* line;
};
void PrintTo(const next_case& c, std::ostream* os) { *os << c.name; }

class NextAssignment : public AssignmentLoop, public testing::WithParamInterface<next_case> {};

TEST_P(NextAssignment, EndsTheLoop) {
  s.next_status = GetParam().status;
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(s.stages.empty());
  // Compares the complete output, so an additional line fails the test as well.
  EXPECT_EQ(out, std::string(GetParam().line) + "\n");
}

// A status without a message of its own is reported by its number, so the last case depends on the
// enum value 7.
INSTANTIATE_TEST_SUITE_P(
    Codes, NextAssignment,
    testing::Values(next_case{"open_failed", WORK_OPEN_FAILED,
                              "ERROR: get_next_assignment(): can't open \"worktodo.txt\""},
                    next_case{"no_valid", WORK_NO_VALID_ASSIGNMENT, no_valid_line},
                    next_case{"other", WORK_ADDFILE_READ_FAILED, "ERROR: get_next_assignment(): Unknown error (7)"}),
    name_field{});

// A failed rewrite: its line after every stage, the remaining stages still
// run, and the work file is not read again.
struct rewrite_case {
  const char* name;
  work_status status;
  const char* line;
};
void PrintTo(const rewrite_case& c, std::ostream* os) { *os << c.name; }

class FailedRewrite : public AssignmentLoop, public testing::WithParamInterface<rewrite_case> {};

// The scripted file keeps its first line when a rewrite fails, so reading it again would hand out
// the same assignment without end. The loop must therefore stop after the six stages, leaving the
// second assignment alone.
TEST_P(FailedRewrite, RemainingStagesRunThenTheLoopEnds) {
  s.work = {{332192831, 60, 70}, {66362159, 64, 65}};
  s.rewrite_status = GetParam().status;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.stages, six_stages);
  EXPECT_EQ(s.next_calls, 1);
  const std::vector<std::string> lines = split_lines(out);
  // One line announces the assignment and each of the six stages adds one error line; the loop
  // below starts at 1 to pass over the announcement.
  ASSERT_EQ(lines.size(), 7u) << out;
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FailedRewrite,
    testing::Values(
        rewrite_case{"workfile_open", WORK_WORKFILE_OPEN_FAILED,
                     "ERROR: clear_assignment() / modify_assignment(): can't open \"worktodo.txt\""},
        rewrite_case{"tempfile_open", WORK_TEMPFILE_OPEN_FAILED,
                     "ERROR: clear_assignment() / modify_assignment(): can't open \"__worktodo__.tmp\""},
        rewrite_case{"missing", WORK_ASSIGNMENT_MISSING,
                     "ERROR: clear_assignment() / modify_assignment(): assignment not found in \"worktodo.txt\""},
        rewrite_case{"rename", WORK_REMOVE_RENAME_FAILED,
                     "ERROR: clear_assignment() / modify_assignment(): can't rename workfiles"},
        rewrite_case{"other", WORK_WORKFILE_WRITE_FAILED,
                     "ERROR: clear_assignment() / modify_assignment(): Unknown error (8)"}),
    name_field{});

TEST_F(AssignmentLoop, QuietAtVerbosityZero) {
  mystuff->verbosity = 0;
  const work_line tf_assignment{66362159, 64, 65};
  EXPECT_EQ(run(&tf_assignment), 0);
  EXPECT_EQ(out, "");
}

// ---- Start-up's first look at the add file ------------------------------------

std::string file_text(const std::string& name) {
  // Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that
  // cannot be opened gives an empty string.
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Works on real files: a work file and an add file with one assignment each. Whether a look merged
// them shows in the files and in the addfile fields of the record.
class FirstAddFileCheck : public in_temp_dir {
 protected:
  void SetUp() override {
    // Comes before the files are written, as their names are relative to the current directory.
    in_temp_dir::SetUp();
    record_ = std::make_unique<mystuff_t>();
    mystuff = record_.get();
    std::snprintf(mystuff->workfile, sizeof mystuff->workfile, "worktodo.txt");
    std::snprintf(mystuff->addfile, sizeof mystuff->addfile, "worktodo.add");
    mystuff->addfile_delay = 600;
    mystuff->addfile_status = 0;  // as the start-up self-test leaves it
    write_file("worktodo.txt", work);
    write_file("worktodo.add", add);
  }
  void check(const command_line& options) {
    // Appends, so out holds the messages of all looks in a test.
    out += captured_stdout([&] { first_add_file_check(mystuff, options); });
  }
  bool add_file_there() const { return std::filesystem::exists("worktodo.add"); }

  const std::string work = "Factor=3000073,30,35\n";
  const std::string add = "Factor=3000077,30,35\n";
  std::unique_ptr<mystuff_t> record_;
  mystuff_t* mystuff = nullptr;
  std::string out;
};

TEST_F(FirstAddFileCheck, CommandLineRunNeverLooksAtIt) {
  command_line options;
  options.use_worktodo = 0;
  check(options);
  // The second look matters: a first sighting never merges, so one look alone would not show that
  // the file is ignored.
  check(options);
  // The delay of 600 set by the fixture is cleared, which turns the feature off for the run.
  EXPECT_EQ(mystuff->addfile_delay, 0);
  EXPECT_TRUE(add_file_there());
  EXPECT_EQ(file_text("worktodo.txt"), work);
}

TEST_F(FirstAddFileCheck, SwitchedOffIsNotLookedAt) {
  mystuff->addfile_delay = 0;
  check(command_line{});
  check(command_line{});
  EXPECT_TRUE(add_file_there());
  EXPECT_EQ(file_text("worktodo.txt"), work);
}

// The start-up look is the first sighting; the merge waits for the second.
TEST_F(FirstAddFileCheck, FirstSightingWaitsThenTheSecondMerges) {
  check(command_line{});
  EXPECT_TRUE(add_file_there());
  EXPECT_EQ(file_text("worktodo.txt"), work);
  // A first sighting leaves the delay alone, so the feature stays on.
  EXPECT_EQ(mystuff->addfile_delay, 600);
  check(command_line{});
  EXPECT_FALSE(add_file_there());
  // The added assignment goes behind the existing one, and the add file is gone once its content
  // has moved.
  EXPECT_EQ(file_text("worktodo.txt"), work + add);
  EXPECT_EQ(mystuff->addfile_delay, 600);
  EXPECT_EQ(out, "");
}

TEST_F(FirstAddFileCheck, FailedMergeSwitchesTheFeatureOff) {
  std::filesystem::remove("worktodo.txt");
  // A directory under the work file's name cannot be opened for writing as a file, which makes the
  // merge fail.
  std::filesystem::create_directory("worktodo.txt");
  mystuff->addfile_status = 1;  // seen before: this look merges
  check(command_line{});
  EXPECT_EQ(mystuff->addfile_delay, 0);
  // The add file must outlive a failed merge, or its assignments would be lost.
  EXPECT_TRUE(add_file_there());
  EXPECT_NE(out.find("Disabled worktodo.add feature"), std::string::npos) << out;
}

}  // namespace
