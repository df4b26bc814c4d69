// End-to-end tests of the command line and start-up, run against the built
// programs in a fresh folder each.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "app/run_program.h"
#include "tests/test_names.h"

namespace {

// Each test here starts a built program through this helper, then compares the captured text and
// exit code with what it expects, mostly by way of has_line and count_prefix. An empty ini writes
// no velkor.ini at all, which is how a test gets a start-up on defaults alone; a non-empty one is
// the whole file, so the keys it leaves out still take their defaults. The folder object lives
// until run_program has returned, so the program has its folder for the whole run.
program_result run(const std::vector<std::string>& args, const std::string& program = "velkor-64",
                   const std::string& ini = "") {
  scratch_dir dir;
  if (!ini.empty()) dir.write("velkor.ini", ini);
  return run_program(program_path(program), args, dir.path());
}

// Compares whole lines, so leading spaces and the padding between label and value count: a
// realigned listing fails the tests even when its values are right. A last line without a newline
// is still seen.
bool has_line(const std::string& out, const std::string& line) {
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}

int count_prefix(const std::string& out, const std::string& prefix) {
  std::istringstream in(out);
  int n = 0;
  // rfind with position 0 can match only at the start of the line, so a prefix further along does
  // not count; the comparison adds 0 or 1.
  for (std::string l; std::getline(in, l);) n += l.rfind(prefix, 0) == 0;
  return n;
}

// Sought anywhere in the output, not only at the start of a line.
const char* const usage_first = "Usage: ";

}  // namespace

struct option_case {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  // Left empty, the check for a line is skipped and only the exit code and the usage text are
  // judged.
  std::string expected_line;  // a line the output must hold
  bool usage;                 // the usage text is printed
};

// Quotes each word so that a failure shows where arguments begin and end: {"-d", ""} becomes "-d"
// "", and {"60", "7 0"} becomes "60" "7 0", which a plain join would blur.
std::string words(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "\"" : " \"") + a + "\"";
  return text;
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// option_case; otherwise a failing parameter is shown as raw bytes.
void PrintTo(const option_case& c, std::ostream* os) { *os << words(c.args); }

class CommandLine : public ::testing::TestWithParam<option_case> {};

TEST_P(CommandLine, MessageAndExitCode) {
  const option_case& c = GetParam();
  const program_result r = run(c.args);
  SCOPED_TRACE("arguments: " + words(c.args));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
  if (!c.expected_line.empty()) {
    EXPECT_TRUE(has_line(r.out, c.expected_line)) << r.out;
  }
  // Checks both directions: a case with usage false also fails if the usage text appears, so an
  // error must not bring up the help.
  EXPECT_EQ(r.out.find(usage_first) != std::string::npos, c.usage) << r.out;
}

// The cases fix how words are consumed and where numbers end. An option that takes a value takes
// the next word whatever it looks like, so "-d -h" is a bad device number and not a call for help.
// The verbosity has to fit a signed 32-bit integer: 2147483648 is one too many and is an error,
// while -2147483648 still parses and only draws the minimum-level warning. An empty device number
// is accepted and the run goes on to list the device.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandLine,
    ::testing::Values(
        option_case{"help", {"-h"}, 0, "  -h                     display this help and exit", true},
        option_case{"verbosity_9_then_help", {"-v", "9", "-h"}, 0, "WARNING: maximum verbosity level is 3", true},
        option_case{"help_then_d_without_number", {"-h", "-d"}, 0, "  --sleeptest            run test of sleep functions and exit", true},
        option_case{"d_takes_h_as_its_number", {"-d", "-h"}, 1, "ERROR: can't parse <device number> for option \"-d\"", false},
        option_case{"d_without_number", {"-d"}, 1, "ERROR: no device number specified for option \"-d\"", false},
        option_case{"tf_with_two_words", {"-tf", "66362159", "70"}, 1, "ERROR: missing parameters for option \"-tf\"", false},
        option_case{"v_without_level", {"-v"}, 1, "ERROR: no verbosity level specified for option \"-v\"", false},
        option_case{"device_number_1x", {"-d", "1x"}, 1, "ERROR: can't parse <device number> for option \"-d\"", false},
        option_case{"exponent_with_letter", {"-tf", "66362159x", "60", "70"}, 1, "ERROR: can't parse parameter <exp> for option \"-tf\"", false},
        option_case{"lower_bit_level_6o", {"-tf", "66362159", "6o", "70"}, 1, "ERROR: can't parse parameter <min> for option \"-tf\"", false},
        option_case{"upper_bit_level_with_space", {"-tf", "66362159", "60", "7 0"}, 1, "ERROR: can't parse parameter <max> for option \"-tf\"", false},
        option_case{"exponent_above_32_bits", {"-tf", "4294967296", "60", "70"}, 1, "ERROR: can't parse parameter <exp> for option \"-tf\"", false},
        option_case{"verbosity_2b", {"-v", "2b"}, 1, "ERROR: can't parse verbosity level for option \"-v\"", false},
        option_case{"verbosity_above_32_bits", {"-v", "4294967296"}, 1, "ERROR: can't parse verbosity level for option \"-v\"", false},
        option_case{"verbosity_above_int32", {"-v", "2147483648"}, 1, "ERROR: can't parse verbosity level for option \"-v\"", false},
        option_case{"verbosity_int32_min", {"-v", "-2147483648"}, 0, "WARNING: minumum verbosity level is 0", false},
        option_case{"verbosity_4", {"-v", "4"}, 0, "WARNING: maximum verbosity level is 3", false},
        option_case{"empty_device_number", {"-d", ""}, 0, "  name                      host CPU, " + std::to_string(std::thread::hardware_concurrency()) + " threads", false},
        option_case{"words_that_are_no_option", {"--help", "foo", "-H"}, 0, "velkor v0.21 (64bit built)", false},
        // The unsigned conversion takes -5 modulo 2^32; the check then judges that value.
        option_case{"negative_exponent_modulo_2_32", {"-tf", "-5", "0", "70"}, 1, "         Ignoring TF M4294967291 from 2^0 to 2^70!", false},
        option_case{"exponent_not_prime", {"-tf", "100000", "60", "70"}, 1, "WARNING: exponent is not prime!", false},
        option_case{"device_1_absent", {"-d", "1"}, 1, "  cudaGetLastError() returned 10: invalid device ordinal", false}),
    name_field{});

// A refused assignment at verbosity 0 leaves no text, not even the banner that a successful start
// prints at that level, so the exit code is the only sign of it. A plain TEST may share the name
// CommandLine with the fixture because gtest registers the parameterized tests as
// Words/CommandLine.
TEST(CommandLine, QuietInvalidAssignmentPrintsNothing) {
  const program_result r = run({"-v", "0", "-tf", "66362159", "70", "96"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
}

TEST(CommandLine, LastOccurrenceWinsAndExitingOptionsIgnoreLaterWords) {
  // "-d 1" would fail at device selection; the later "-d 0" wins.
  EXPECT_EQ(run({"-d", "1", "-d", "0", "-v", "0"}).exit_code, 0);
  // Nothing after -h is looked at, not even a broken option.
  const program_result r = run({"-h", "-v"});
  // On its own a trailing "-v" ends with code 1 and an ERROR line, as the case v_without_level
  // shows, so code 0 without such a line means that reading stopped at -h.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos);
}

TEST(StartUp, WithoutConfigurationEveryDefaultIsTakenWithItsWarning) {
  const program_result r = run({});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // An exact count of the lines that begin with WARNING: a new setting that warns about its
  // default, or one that stops warning, changes this number. The ten lines checked below are a
  // sample of the values and do not depend on it.
  EXPECT_EQ(count_prefix(r.out, "WARNING"), 21) << r.out;
  for (const char* line : {"  SievePrimes               25000", "  NumStreams                3",
                           "  GPU Sieving               enabled", "  GPUSieveSize              64Mi bits",
                           "  GPUSieveProcessSize       16Ki bits", "  WorkFileAddDelay          600s",
                           "  StopAfterFactor           bitlevel", "  V5UserID                  (none)",
                           "  ComputerID                (none)", "  TimeStampInResults        no"}) {
    EXPECT_TRUE(has_line(r.out, line)) << line;
  }
}

TEST(StartUp, BannerOptionsVersionsDeviceAndGridInOrder) {
  const program_result r = run({}, "velkor-64", "GridSize=0\n");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::vector<std::string> in_order = {
      "velkor v0.21 (64bit built)", "Compiletime options", "  THREADS_PER_BLOCK         256",
      "  SIEVE_SIZE_LIMIT          32kiB", "  SIEVE_SIZE                230945bits", "  SIEVE_SPLIT               250",
      "  MORE_CLASSES              disabled", "Runtime options", "CUDA version info",
      "  binary compiled for CUDA  6.50", "  CUDA runtime version      6.50", "  CUDA driver version       6.50",
      "CUDA device info", "  compute capability        4.0", "  max threads per block     256",
      "Automatic parameters"};
  std::istringstream in(r.out);
  size_t next = 0;
  // Walks the output once and moves to the next wanted line only on an exact match, so other lines
  // may stand in between but the order must hold. The bound on next is tested before the body
  // indexes in_order. At the end next is the index of the first line not found, which the message
  // prints.
  for (std::string l; std::getline(in, l) && next < in_order.size();) next += l == in_order[next];
  EXPECT_EQ(next, in_order.size()) << "missing or out of order: " << in_order[std::min(next, in_order.size() - 1)];
  EXPECT_EQ(r.out.find("Wagstaff mode"), std::string::npos);
  EXPECT_EQ(r.out.find("  CUDA cores per MP"), std::string::npos) << "no invented core counts";
  // GridSize 0: the largest workers * 256 * 2^n not above 131072.
  long threads = static_cast<long>(std::thread::hardware_concurrency()) * 256;
  while (threads * 2 <= 131072) threads *= 2;
  // With 12 hardware threads the count starts at 3072 and doubles to 98304, since 196608 would
  // pass the limit; with 8 it starts at 2048 and reaches 131072 exactly, which the <= admits. The
  // test reads the thread count in its own process, so it must see as many threads as the program
  // does.
  EXPECT_TRUE(has_line(r.out, "  threads per grid          " + std::to_string(threads))) << r.out;
}

TEST(StartUp, VerbosityZeroKeepsOnlyTheBanner) {
  const program_result r = run({"-v", "0"}, "velkor-64",
                               "SievePrimes=25000\nSievePrimesAdjust=1\nSievePrimesMin=2000\n");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(has_line(r.out, "velkor v0.21 (64bit built)"));
  for (const char* absent : {"Compiletime options", "Runtime options", "CUDA version info", "CUDA device info",
                             "Automatic parameters", "  SievePrimes"}) {
    // A search for part of a line, so "  SievePrimes" also rules out listing lines for
    // SievePrimesAdjust and SievePrimesMin.
    EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
  }
  EXPECT_GT(count_prefix(r.out, "WARNING"), 0) << "configuration warnings appear at every verbosity";
}

TEST(StartUp, RandomSelftestOffsetShownFromVerbosityTwo) {
  const program_result r = run({"-v", "2"});
  ASSERT_EQ(r.exit_code, 0);
  const size_t at = r.out.find("  random selftest offset    ");
  ASSERT_NE(at, std::string::npos);
  // The label sought above is 28 characters long, so the number starts right after it; a change to
  // the label's padding must change this figure too. stol stops at the end of the line and throws
  // if no number follows, which fails the test.
  const long offset = std::stol(r.out.substr(at + 28));
  EXPECT_GE(offset, 0);
  // The value differs between runs, so only its range can be checked: 0 to 24999999.
  EXPECT_LT(offset, 25000000);
}

struct variant_case {
  std::string program;
  // Each must appear as a whole line, in no particular order.
  std::vector<std::string> lines;
  // Each is sought as part of the output, so "Wagstaff" also rules out longer lines that contain
  // it.
  std::vector<std::string> absent;
};

void PrintTo(const variant_case& c, std::ostream* os) { *os << c.program; }

class Variants : public ::testing::TestWithParam<variant_case> {};

TEST_P(Variants, BannerAndCompileTimeOptions) {
  const variant_case& c = GetParam();
  const program_result r = run({}, c.program);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  for (const auto& line : c.lines) EXPECT_TRUE(has_line(r.out, line)) << c.program << ": " << line;
  for (const auto& text : c.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << c.program << ": " << text;
}

// Both the parameterized test and the usage test read this table, so a program added here is
// covered by both. The usage test picks its programs by the word "wagstaff" in the name.
// SIEVE_SIZE is listed for the 64-bit program with more classes because it differs there: 193154
// bits against the 230945 of plain velkor-64.
const variant_case VARIANTS[] = {
    {"velkor-64", {"velkor v0.21 (64bit built)", "  MORE_CLASSES              disabled"}, {"Wagstaff"}},
    {"velkor-64-wagstaff", {"velkor v0.21 (64bit built)", "  Wagstaff mode             enabled", "  MORE_CLASSES              disabled"}, {}},
    {"velkor-64-wagstaff-moreclasses", {"  MORE_CLASSES              enabled", "  Wagstaff mode             enabled", "  SIEVE_SIZE                193154bits"}, {}},
#ifdef VELKOR_BUILT_32BIT
    {"velkor-32", {"velkor v0.21 (32bit built)", "  MORE_CLASSES              disabled"}, {"Wagstaff"}},
    {"velkor-32-wagstaff", {"velkor v0.21 (32bit built)", "  Wagstaff mode             enabled"}, {}},
    {"velkor-32-wagstaff-moreclasses", {"velkor v0.21 (32bit built)", "  MORE_CLASSES              enabled", "  Wagstaff mode             enabled"}, {}},
#endif
};

// The 32-bit programs only where they are built.
INSTANTIATE_TEST_SUITE_P(Deliverables, Variants, ::testing::ValuesIn(VARIANTS),
                         [](const ::testing::TestParamInfo<variant_case>& info) {
                           // gtest allows only letters, digits and underscores in a parameter's
                           // name, and the program names contain hyphens, so they cannot be used
                           // as they are.
                           return test_case_name(info.param.program);
                         });

TEST(Variants, WagstaffUsageNamesItsPrefix) {
  for (const variant_case& v : VARIANTS) {
    // Programs without the word in their name are passed over; the messages carry the program's
    // name because one test runs through them all.
    if (v.program.find("wagstaff") == std::string::npos) continue;
    const program_result r = run({"-h"}, v.program);
    EXPECT_EQ(r.exit_code, 0) << v.program;
    EXPECT_TRUE(has_line(r.out, "  -tf <exp> <min> <max>  trial factor W<exp> from 2^<min> to 2^<max> and exit"))
        << v.program;
  }
}

// Runs the program twice, with GPU sieving on and off. The value 310 is one that the adjustment
// leaves unchanged, so the first run can expect the very number it set.
TEST(StartUp, GpuSieveTablesOnlyWhenSievingOnTheGpu) {
  const program_result on = run({}, "velkor-64", "SieveOnGPU=1\nGPUSievePrimes=310\n");
  ASSERT_EQ(on.exit_code, 0) << on.out;
  EXPECT_TRUE(has_line(on.out, "  GPUSievePrimes (adjusted) 310")) << on.out;
  EXPECT_TRUE(has_line(on.out, "  GPUsieve minimum exponent 2054")) << on.out;

  const program_result off = run({}, "velkor-64", "SieveOnGPU=0\n");
  ASSERT_EQ(off.exit_code, 0) << off.out;
  // Searches the whole output, so a warning about a default for GPUSievePrimes would fail here as
  // well. The next check is needed besides, because find respects case and "GPUsieve" is spelled
  // with a small s.
  EXPECT_EQ(off.out.find("GPUSievePrimes"), std::string::npos) << off.out;
  EXPECT_EQ(off.out.find("GPUsieve"), std::string::npos) << off.out;
}
