// The whole program on real stages: stop signals against the running
// program, kill -9 at seeded moments followed by a resumed run, and the work
// file worked off from start to end. Factors are checked with GMP; a
// checkpoint left behind is read with the program's own reader.
#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "app/params.h"
#include "app/run_program.h"
#include "engine/classes.h"
#include "io/checkpoint.h"
#include "test_names.h"

namespace {

// p = 3000073 has the factors 2kp + 1 with k = 216, 560, 912 and 4151 between
// 2^30 and 2^35 (found by a GMP search over every k of the range).
constexpr uint32_t exponent = 3000073;
const std::vector<std::string> known_factors = {"1296031537", "3360081761", "5472133153", "24906606047"};

// A small GPU sieve, a checkpoint after every class and a progress line that
// is easy to count.
std::string ini(int print_mode, int stop_after_factor = 0, int sieve_on_gpu = 1) {
  std::ostringstream s;
  s << "SievePrimes=25000\nSievePrimesAdjust=1\nSievePrimesMin=2000\nSievePrimesMax=200000\n"
       "NumStreams=3\nCPUStreams=3\nGridSize=3\nSieveOnGPU="
    << sieve_on_gpu << "\nGPUSievePrimes=82486\nGPUSieveSize=4\n"
       "GPUSieveProcessSize=8\nCheckpoints=1\nCheckpointDelay=0\nWorkFileAddDelay=0\nStages=1\n"
    << "StopAfterFactor=" << stop_after_factor << "\nPrintMode=" << print_mode
    << "\nV5UserID=\nComputerID=\nProgressHeader=header\nProgressFormat=@class %C done %c\n"
       "AllowSleep=0\nTimeStampInResults=0\n";
  return s.str();
}

const std::string progress = "@class ";
const std::string stop_lines =
    "velkor will exit once the current class is finished.\npress ^C again to exit immediately\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The result lines of a stage in the console output.
std::vector<std::string> result_lines(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& l : lines_of(text)) {
    if ((l.rfind("found ", 0) == 0 || l.rfind("no factor for ", 0) == 0) && l.find(" from 2^") != std::string::npos) {
      found.push_back(l);
    }
  }
  return found;
}

// Lines of text that start with prefix.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& l : lines_of(text)) {
    if (l.rfind(prefix, 0) == 0) found.push_back(l);
  }
  return found;
}

// The factors of the results file's factor lines.
std::set<std::string> factors_in(const std::string& results) {
  std::set<std::string> factors;
  const std::string tag = " has a factor: ";
  for (const std::string& l : lines_of(results)) {
    const size_t at = l.find(tag);
    if (at == std::string::npos) continue;
    const size_t begin = at + tag.size();
    factors.insert(l.substr(begin, l.find(' ', begin) - begin));
  }
  return factors;
}

bool divides_mersenne(const std::string& factor, uint32_t p) {
  mpz_t q, r, two;
  mpz_inits(q, r, two, nullptr);
  mpz_set_str(q, factor.c_str(), 10);
  mpz_set_ui(two, 2);
  mpz_powm_ui(r, two, p, q);
  const bool divides = mpz_cmp_ui(r, 1) == 0;
  mpz_clears(q, r, two, nullptr);
  return divides;
}

// Needed classes after last_class (all of them for -1).
int classes_after(int last_class) {
  int n = 0;
  for (int c = last_class + 1; c < NUM_CLASSES; ++c) n += class_needed(exponent, 0, c);
  return n;
}

const std::vector<std::string> tf_args = {"-tf", std::to_string(exponent), "30", "35"};
const std::string result_line = "found 4 factors for M3000073 from 2^30 to 2^35";

std::string checkpoint_name() { return "M" + std::to_string(exponent) + ".ckp"; }

// The checkpoint of the stage in dir: 1 when it is there and whole.
int read_checkpoint(const std::string& dir, int bit_min, int bit_max, int* last_class, int* factors) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const int valid = checkpoint_read(exponent, bit_min, bit_max, last_class, factors);
  std::filesystem::current_path(previous);
  return valid;
}

TEST(CompleteRun, CommandLineStageFindsTheKnownFactors) {
  scratch_dir dir;
  dir.write("velkor.ini", ini(0));
  const program_result r = run_program(program_path("velkor-64"), tf_args, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(lines_starting(r.out, progress).size(), static_cast<size_t>(NUM_CLASSES_TESTED));
  ASSERT_EQ(result_lines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(result_lines(r.out)[0].rfind(result_line, 0), 0u) << r.out;
  const std::set<std::string> factors = factors_in(read_file(dir.path() + "/results.txt"));
  EXPECT_EQ(factors, std::set<std::string>(known_factors.begin(), known_factors.end()));
  for (const std::string& f : factors) EXPECT_TRUE(divides_mersenne(f, exponent)) << f;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + checkpoint_name()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/worktodo.txt"));
}

// ---- Stop signals ------------------------------------------------------------

struct stop_case {
  const char* name;
  int print_mode;
  int signal_number;
  const char* signal_line;
};
void PrintTo(const stop_case& c, std::ostream* os) { *os << c.name; }

class StopSignal : public testing::TestWithParam<stop_case> {};

// A signal during a class (of a range without factors, so that nothing but
// progress lines comes before it): the class finishes and is in the
// checkpoint, the work file keeps the assignment, and a new run does exactly
// the classes left.
TEST_P(StopSignal, DuringAClass) {
  const stop_case& c = GetParam();
  scratch_dir dir;
  dir.write("velkor.ini", ini(c.print_mode));
  const std::string work = "Factor=3000073,35,38\n";
  dir.write("worktodo.txt", work);
  const std::string line_end = c.print_mode == 1 ? "\r" : "\n";
  child_process run(program_path("velkor-64"), {}, dir.path());
  ASSERT_TRUE(run.wait_for("header\n")) << run.out();
  ASSERT_TRUE(run.wait_for(line_end + progress)) << run.out();  // a class has ended, the next one runs
  run.send(c.signal_number);
  run.finish();
  EXPECT_EQ(run.signal(), 0);
  EXPECT_EQ(run.exit_code(), 0) << run.out();
  const std::string expected = (c.print_mode == 1 ? "\n" : "") + std::string(c.signal_line) + stop_lines;
  const size_t at = run.out().find(expected);
  ASSERT_NE(at, std::string::npos) << run.out();
  if (c.print_mode == 1) {
    EXPECT_EQ(run.out().substr(at - 1, 2), "\r\n");
  }
  // At most the class that was running finishes after the signal.
  EXPECT_LE(count_of(run.out().substr(at), progress), 1);
  EXPECT_TRUE(result_lines(run.out()).empty());
  EXPECT_EQ(read_file(dir.path() + "/worktodo.txt"), work);

  int last_class = -1, factors = 0;
  ASSERT_EQ(read_checkpoint(dir.path(), 35, 38, &last_class, &factors), 1);
  EXPECT_EQ(factors, 0);
  const int done = count_of(run.out(), progress);
  EXPECT_EQ(classes_after(last_class), NUM_CLASSES_TESTED - done);

  const program_result resumed = run_program(program_path("velkor-64"), {}, dir.path());
  EXPECT_EQ(resumed.exit_code, 0) << resumed.out;
  EXPECT_EQ(count_of(resumed.out, progress), NUM_CLASSES_TESTED - done);
  EXPECT_NE(resumed.out.find("no factor for M3000073 from 2^35 to 2^38 ["), std::string::npos) << resumed.out;
  EXPECT_EQ(read_file(dir.path() + "/worktodo.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignal,
    testing::Values(stop_case{"sigint_full", 0, SIGINT, "received signal \"SIGINT\"\n"},
                    stop_case{"sigint_compact", 1, SIGINT, "received signal \"SIGINT\"\n"},
                    stop_case{"sigterm_full", 0, SIGTERM, "received signal \"SIGTERM\"\n"}),
    name_field{});

// Two signals held back while the program is stopped arrive together when it
// goes on: the second ends it at once, before the running class can finish.
TEST(StopSignals, SecondSignalExitsAtOnce) {
  scratch_dir dir;
  dir.write("velkor.ini", ini(0));
  child_process run(program_path("velkor-64"), {"-tf", std::to_string(exponent), "35", "38"}, dir.path());
  ASSERT_TRUE(run.wait_for("\n" + progress)) << run.out();
  run.send(SIGSTOP);
  run.send(SIGINT);
  run.send(SIGTERM);
  run.send(SIGCONT);
  run.finish();
  EXPECT_EQ(run.signal(), 0);
  EXPECT_EQ(run.exit_code(), 1) << run.out();
  EXPECT_NE(run.out().find("velkor will exit NOW!\n"), std::string::npos) << run.out();
  EXPECT_TRUE(result_lines(run.out()).empty());
}

// ---- Crash safety -------------------------------------------------------------

class KillNine : public testing::TestWithParam<unsigned> {};

// kill -9 after a seeded number of classes and a seeded delay; the checkpoint
// left behind is whole, and a new run finishes the stage with the result and
// factors of an uninterrupted run.
TEST_P(KillNine, ResumedRunEqualsAnUninterruptedOne) {
  std::mt19937 rng(GetParam());
  const int classes = 1 + static_cast<int>(rng() % (NUM_CLASSES_TESTED - 1));
  const useconds_t delay = static_cast<useconds_t>(rng() % 3000);
  scratch_dir dir;
  dir.write("velkor.ini", ini(0));
  {
    child_process run(program_path("velkor-64"), tf_args, dir.path());
    run.wait_for_count("\n" + progress, classes);
    usleep(delay);
    run.send(SIGKILL);
    run.finish();
  }
  const std::string checkpoint = dir.path() + "/" + checkpoint_name();
  int last_class = -1, factors = 0;
  if (std::filesystem::exists(checkpoint)) {
    EXPECT_EQ(read_checkpoint(dir.path(), 30, 35, &last_class, &factors), 1) << read_file(checkpoint);
  }
  const std::set<std::string> before = factors_in(read_file(dir.path() + "/results.txt"));

  const program_result resumed = run_program(program_path("velkor-64"), tf_args, dir.path());
  EXPECT_EQ(resumed.exit_code, 0) << resumed.out;
  EXPECT_EQ(count_of(resumed.out, progress), classes_after(last_class)) << resumed.out;
  const std::vector<std::string> results = result_lines(resumed.out);
  ASSERT_EQ(results.size(), 1u) << resumed.out;
  EXPECT_EQ(results[0].rfind(result_line, 0), 0u);
  const std::set<std::string> all = factors_in(read_file(dir.path() + "/results.txt"));
  EXPECT_EQ(all, std::set<std::string>(known_factors.begin(), known_factors.end()));
  EXPECT_TRUE(std::includes(all.begin(), all.end(), before.begin(), before.end()));
  EXPECT_FALSE(std::filesystem::exists(checkpoint));
}

INSTANTIATE_TEST_SUITE_P(Seeds, KillNine, testing::Range(1u, 21u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return "seed_" + std::to_string(info.param);
                         });

// ---- Work-file mode -----------------------------------------------------------

// Bad lines are skipped, every assignment runs in order and leaves the file,
// and the run ends on the empty file with exit code 0.
TEST(WorkFile, WorkedOffFromStartToEnd) {
  scratch_dir dir;
  dir.write("velkor.ini", ini(0));
  dir.write("worktodo.txt",
            "# my assignments\n"
            "Factor=3000073,35,34\n"
            "Test=3000073\n"
            "Factor=3000073,30,33\n"
            "Factor=N/A,3000073,33,35\n");
  const program_result r = run_program(program_path("velkor-64"), {}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::vector<std::string> got = lines_starting(r.out, "got assignment: ");
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_EQ(got[0].rfind("got assignment: exp=3000073 bit_min=30 bit_max=33 (", 0), 0u);
  EXPECT_EQ(got[1].rfind("got assignment: exp=3000073 bit_min=33 bit_max=35 (", 0), 0u);
  const std::vector<std::string> found = result_lines(r.out);
  ASSERT_EQ(found.size(), 2u) << r.out;
  // The last GPU-sieve pass of a class reaches past k_max: 2^30 to 2^33 also
  // finds the factor at 34.5 bits.
  EXPECT_EQ(found[0].rfind("found 4 factors for M3000073 from 2^30 to 2^33", 0), 0u);
  EXPECT_EQ(found[1].rfind("found 1 factor for M3000073 from 2^33 to 2^35", 0), 0u);
  EXPECT_EQ(lines_starting(r.out, "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"").size(),
            1u);
  const std::string left = read_file(dir.path() + "/worktodo.txt");
  EXPECT_EQ(left.find("Factor=3000073,30,33"), std::string::npos) << left;
  EXPECT_EQ(left.find("Factor=N/A,3000073,33,35"), std::string::npos) << left;
}

TEST(WorkFile, StopAfterFactorOneEndsTheAssignmentAfterItsStage) {
  scratch_dir dir;
  dir.write("velkor.ini", ini(0, 1));
  dir.write("worktodo.txt", "Factor=3000073,30,33\n");
  const program_result r = run_program(program_path("velkor-64"), {}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(result_lines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(read_file(dir.path() + "/worktodo.txt"), "");
}

struct exit_case {
  const char* name;
  std::vector<std::string> args;
  const char* work;  // nullptr: no work file
  int sieve_on_gpu;
  int exit_code;
  const char* line;
};
void PrintTo(const exit_case& c, std::ostream* os) { *os << c.name; }

class ExitCode : public testing::TestWithParam<exit_case> {};

TEST_P(ExitCode, OfTheRun) {
  const exit_case& c = GetParam();
  scratch_dir dir;
  dir.write("velkor.ini", ini(0, 0, c.sieve_on_gpu));
  if (c.work) dir.write("worktodo.txt", c.work);
  const program_result r = run_program(program_path("velkor-64"), c.args, dir.path());
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
  EXPECT_FALSE(lines_starting(r.out, c.line).empty()) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ExitCode,
    testing::Values(
        exit_case{"missing_work_file", {}, nullptr, 1, 0, "ERROR: get_next_assignment(): can't open \"worktodo.txt\""},
        exit_case{"empty_work_file", {}, "", 1, 0,
                  "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\""},
        exit_case{"gpu_sieve_minimum_command_line", {"-tf", "1000003", "30", "31"}, nullptr, 1, 1,
                  "ERROR: GPU sieve requested but current settings don't allow exponents below"},
        exit_case{"gpu_sieve_minimum_work_file", {}, "Factor=1000003,30,31\n", 1, 1,
                  "ERROR: GPU sieve requested but current settings don't allow exponents below"},
        exit_case{"cpu_sieve_takes_it", {"-tf", "1000003", "30", "31"}, nullptr, 0, 0,
                  "no factor for M1000003 from 2^30 to 2^31 ["}),
    name_field{});

// run.sh's default assignment holds factors that a user sees found.
TEST(DefaultAssignment, HoldsKnownFactors) {
  const std::string script = read_file(VELKOR_SOURCE_DIR "/run.sh");
  const size_t at = script.find("Factor=");
  ASSERT_NE(at, std::string::npos);
  unsigned p = 0;
  int bit_min = 0, bit_max = 0;
  ASSERT_EQ(std::sscanf(script.c_str() + at, "Factor=%u,%d,%d", &p, &bit_min, &bit_max), 3);
  EXPECT_EQ(p, 50000207u);
  // 2kp + 1 for k = 251448 and 6558577.
  for (const char* factor : {"25144904099473", "655860415250879"}) {
    EXPECT_TRUE(divides_mersenne(factor, p)) << factor;
    mpz_t q;
    mpz_init_set_str(q, factor, 10);
    EXPECT_GE(mpz_sizeinbase(q, 2), static_cast<size_t>(bit_min + 1)) << factor;
    EXPECT_LE(mpz_sizeinbase(q, 2), static_cast<size_t>(bit_max)) << factor;
    mpz_clear(q);
  }
}

}  // namespace
