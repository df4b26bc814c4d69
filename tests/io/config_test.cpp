// Tests of reading "velkor.ini" into the state record: the warnings and the
// listing printed, and the values stored, for a missing file, the repository's
// own file and a table of settings that the checks must replace.
#include "io/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/mystuff.h"
#include "io/io_test_util.h"

namespace {

// Every key at its default: the base that each case starts from.
const char* const default_lines[] = {
    "SievePrimes=25000",
    "SievePrimesAdjust=1",
    "SievePrimesMin=2000",
    "SievePrimesMax=200000",
    "NumStreams=3",
    "CPUStreams=3",
    "GridSize=3",
    "SieveOnGPU=1",
    "GPUSievePrimes=82486",
    "GPUSieveSize=64",
    "GPUSieveProcessSize=16",
    "Checkpoints=1",
    "CheckpointDelay=30",
    "WorkFileAddDelay=600",
    "Stages=1",
    "StopAfterFactor=1",
    "PrintMode=0",
    "V5UserID=",
    "ComputerID=",
    "ProgressHeader=Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait",
    "ProgressFormat=%d %T  %p %e | %M %l-%u |   %g  %s  %W%%",
    "AllowSleep=0",
    "TimeStampInResults=0",
};

// This repeats the text behind "ProgressHeader=" in default_lines. The first is what the file
// supplies and this is what the record must hold, so a change to one needs the same change to the
// other.
const char* const default_header = "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait";
// The percent signs are plain characters here: the tests compare and store this text as it stands,
// and "%W%%" keeps both of its closing signs in the record.
const char* const default_format = "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%";

// Cuts at the first '=', so a value may itself contain that character. With no '=' in the line,
// find returns npos and the whole line comes back as the key.
std::string key_of(const std::string& line) { return line.substr(0, line.find('=')); }

// Tells whether a case sets a key itself, so that ini_text can leave out the default line for it.
bool mentions_key(const std::string& lines, const std::string& key) {
  for (const std::string& line : split_lines(lines)) {
    // The '=' is part of the comparison, which keeps keys that start alike apart:
    // "SievePrimesMin=4000" does not count as a mention of SievePrimes. A line such as
    // "SievePrimes = 5000" does not match either, so a case that uses one has to name the key in
    // its omit list.
    if (line.compare(0, key.size() + 1, key + "=") == 0) return true;
  }
  return false;
}

// The case's own lines first, then the defaults of the keys it does not set.
std::string ini_text(const std::string& lines, const std::vector<std::string>& omit) {
  // The case's lines have to end in "\n" when they are not empty, because the first default is
  // appended directly behind them. They stand first so that they are met before any default line.
  std::string text = lines;
  for (const char* line : default_lines) {
    const std::string key = key_of(line);
    // Without this skip a key would appear twice in the file, and a case whose own line is
    // unusable would find the default further down instead of showing what happens to a missing
    // value.
    bool skip = mentions_key(lines, key);
    // A key in omit is dropped even though the case gives no line for it. That is how a case makes
    // a single key missing while the others stay at their defaults.
    for (const std::string& o : omit) skip = skip || o == key;
    if (!skip) text += std::string(line) + "\n";
  }
  return text;
}

// Keeps the record and the console text of one read together, so that a test can check both
// against the same run. The record is on the heap and belongs to this struct.
struct config_run {
  std::unique_ptr<mystuff_t> mystuff;
  std::string out;
};

// Runs read_config on whatever "velkor.ini" is in the current directory, so the file must be
// written before the call. Each call builds a new record, and no value can leak from one case into
// the next.
config_run run_read_config(int32_t verbosity) {
  // The zeros matter to the checks: the case that turns the GPU sieve off expects gpu_sieve_primes
  // and both sizes to be 0, which shows that the reader left those fields alone.
  config_run run{std::make_unique<mystuff_t>(), ""};  // zero-initialised
  // This has to be set before the read, since it decides how much of the listing is printed during
  // it.
  run.mystuff->verbosity = verbosity;
  // The return value must be 0 for every file these tests use, including a missing one and one
  // with values out of range. EXPECT_EQ does not leave the lambda on failure, so the captured text
  // is still returned.
  run.out = captured_stdout([&] { EXPECT_EQ(read_config(run.mystuff.get()), 0); });
  return run;
}

// Reduces the output to its warnings in printed order, so that a test can compare them as one list
// and notice an extra, a missing or a misplaced one.
std::vector<std::string> warning_lines(const std::string& out) {
  std::vector<std::string> warnings;
  for (const std::string& line : split_lines(out)) {
    // A search with rfind limited to position 0 is a test for a prefix. "WARNING" is matched
    // without a colon because the messages for the progress texts go on with a comma. The second
    // prefix, nine blanks and an arrow, catches the follow-up line of a corrected
    // GPUSieveProcessSize; listing lines have just two blanks in front of the label.
    if (line.rfind("WARNING", 0) == 0 || line.rfind("         -->", 0) == 0) warnings.push_back(line);
  }
  return warnings;
}

// Compares whole lines rather than searching for a part, so the column padding is checked too, and
// a wanted value of 4 is not satisfied by a line that ends in 64.
bool has_line(const std::string& out, const std::string& wanted) {
  for (const std::string& line : split_lines(out)) {
    if (line == wanted) return true;
  }
  return false;
}

// Output without a file at verbosity 1, as the key table and messages give it.
const char* const no_file_output =
    "\nRuntime options\n"
    "WARNING: Cannot read SievePrimes from velkor.ini, using default value (25000)\n"
    "  SievePrimes               25000\n"
    "WARNING: Cannot read SievePrimesAdjust from velkor.ini, using default value (1)\n"
    "  SievePrimesAdjust         1\n"
    "WARNING: Cannot read SievePrimesMin from velkor.ini, using min value (2000)\n"
    "  SievePrimesMin            2000\n"
    "WARNING: Cannot read SievePrimesMax from velkor.ini, using max value (200000)\n"
    "  SievePrimesMax            200000\n"
    "WARNING: Cannot read NumStreams from velkor.ini, using default value (3)\n"
    "  NumStreams                3\n"
    "WARNING: Cannot read CPUStreams from velkor.ini, using default value (3)\n"
    "  CPUStreams                3\n"
    "WARNING: Cannot read GridSize from velkor.ini, using default value (3)\n"
    "  GridSize                  3\n"
    "WARNING: Cannot read SieveOnGPU from velkor.ini, enabled by default\n"
    "  GPU Sieving               enabled\n"
    "WARNING: Cannot read GPUSievePrimes from velkor.ini, using default value (82486)\n"
    "  GPUSievePrimes            82486\n"
    "WARNING: Cannot read GPUSieveSize from velkor.ini, using default value (64)\n"
    "  GPUSieveSize              64Mi bits\n"
    "WARNING: Cannot read GPUSieveProcessSize from velkor.ini, using default value (16)\n"
    "  GPUSieveProcessSize       16Ki bits\n"
    "WARNING: Cannot read Checkpoints from velkor.ini, enabled by default\n"
    "  Checkpoints               enabled\n"
    "WARNING: Cannot read CheckpointDelay from velkor.ini, set to 30s by default\n"
    "  CheckpointDelay           30s\n"
    "WARNING: Cannot read WorkFileAddDelay from velkor.ini, set to 600s by default\n"
    "  WorkFileAddDelay          600s\n"
    "WARNING: Cannot read Stages from velkor.ini, enabled by default\n"
    "  Stages                    enabled\n"
    "WARNING: Cannot read StopAfterFactor from velkor.ini, set to 1 by default\n"
    "  StopAfterFactor           bitlevel\n"
    "WARNING: Cannot read PrintMode from velkor.ini, set to 0 by default\n"
    "  PrintMode                 full\n"
    "  V5UserID                  (none)\n"
    "  ComputerID                (none)\n"
    "WARNING, no ProgressHeader specified in velkor.ini, using default\n"
    "WARNING, no ProgressFormat specified in velkor.ini, using default\n"
    "WARNING: Cannot read AllowSleep from velkor.ini, set to 0 by default\n"
    "  AllowSleep                no\n"
    "WARNING: Cannot read TimeStampInResults from velkor.ini, set to 0 by default\n"
    "  TimeStampInResults        no\n";

using field = int32_t mystuff_t::*;
using field_value = std::pair<field, int32_t>;

// Checks that a record holds the result of the default settings, whether they came from a file or
// were filled in for missing keys. Some fields are stored in another unit than the one in the
// file, so the table gives the stored values.
void expect_defaults(const mystuff_t& m) {
  // Three fields differ from their settings. GridSize=3 becomes 131072 * 2^3 = 1048576 threads,
  // GPUSieveSize=64 becomes 64 * 1048576 = 67108864 bits, and GPUSieveProcessSize=16 becomes 16 *
  // 1024 = 16384 bits.
  const field_value defaults[] = {
      {&mystuff_t::sieve_primes, 25000},       {&mystuff_t::sieve_primes_adjust, 1},
      {&mystuff_t::sieve_primes_min, 2000},    {&mystuff_t::sieve_primes_max, 200000},
      {&mystuff_t::num_streams, 3},            {&mystuff_t::cpu_streams, 3},
      {&mystuff_t::threads_per_grid_max, 1048576}, {&mystuff_t::gpu_sieving, 1},
      {&mystuff_t::gpu_sieve_primes, 82486},   {&mystuff_t::gpu_sieve_size, 64 * 1048576},
      {&mystuff_t::gpu_sieve_processing_size, 16 * 1024}, {&mystuff_t::checkpoints, 1},
      {&mystuff_t::checkpoint_delay, 30},      {&mystuff_t::addfile_delay, 600},
      {&mystuff_t::stages, 1},                 {&mystuff_t::stop_after_factor, 1},
      {&mystuff_t::print_mode, 0},             {&mystuff_t::allow_sleep, 0},
      {&mystuff_t::timestamp_in_results, 0},
  };
  // The member access in d.first binds tighter than .*, so this applies the stored member pointer
  // to m without parentheses.
  for (const field_value& d : defaults) EXPECT_EQ(m.*d.first, d.second);
  EXPECT_STREQ(m.v5_user_id, "");
  EXPECT_STREQ(m.computer_id, "");
  // The STREQ form compares characters. EXPECT_EQ on these arrays would compare addresses and fail
  // even for equal texts.
  EXPECT_STREQ(m.stats.progress_header, default_header);
  EXPECT_STREQ(m.stats.progress_format, default_format);
}

// The tests use the relative name "velkor.ini" for writing and reading alike, so they depend on
// the base class for a directory of their own. The test without a file needs that directory to
// start without one.
class Config : public in_temp_dir {};

TEST_F(Config, NoFileGivesEveryDefaultWithItsWarning) {
  const config_run run = run_read_config(1);
  // The complete text is compared, which fixes the order of the keys and puts each warning
  // directly before the listing line of its key.
  EXPECT_EQ(run.out, no_file_output);
  // There are 23 keys, but V5UserID and ComputerID are listed as "(none)" without a warning, which
  // leaves 21. The count also shows that warning_lines recognises both spellings, "WARNING:" and
  // "WARNING,".
  EXPECT_EQ(warning_lines(run.out).size(), 21u);
  expect_defaults(*run.mystuff);
}

// Ties the file in the repository to the defaults built into the reader: changing a value in one
// place without the other fails here. The expected text is derived from no_file_output, so the
// listing is not written out twice.
TEST_F(Config, RepositoryFileHoldsEveryDefault) {
  // VELKOR_SOURCE_DIR has to be a string literal supplied by the build. It is wrapped in
  // std::string so that the path can be joined with +.
  std::filesystem::copy_file(std::string(VELKOR_SOURCE_DIR) + "/velkor.ini", "velkor.ini");
  const config_run run = run_read_config(1);
  std::string listing_only;
  for (const std::string& line : split_lines(no_file_output)) {
    // One prefix is enough here, because no_file_output contains no arrow lines. The blank line at
    // its start is kept as an empty string and gets its "\n" back, so the heading still matches.
    if (line.rfind("WARNING", 0) != 0) listing_only += line + "\n";
  }
  EXPECT_EQ(run.out, listing_only);
  expect_defaults(*run.mystuff);
}

// This is the ground the case table stands on: if a default line produced a warning of its own,
// the cases that keep that line would report it in addition to the one they expect.
TEST_F(Config, DefaultLinesAreSilent) {
  write_file("velkor.ini", ini_text("", {}));
  const config_run run = run_read_config(1);
  EXPECT_TRUE(warning_lines(run.out).empty()) << run.out;
  expect_defaults(*run.mystuff);
}

// One row of the table: what goes into the file, and what must come out in warnings, fields and
// listing. Rows are brace lists filled by position, so a new member or another order here means
// editing every row.
struct config_case {
  const char* name;
  std::string lines;              // placed before the default lines
  std::vector<std::string> omit;  // default lines left out besides those the case sets
  // The exact list in printed order. An empty list is a check as well: the case must cause no
  // warning.
  std::vector<std::string> warnings;
  // Just the fields that the case is about. A field that is not named here is not compared.
  std::vector<field_value> fields;
  std::vector<std::string> listed;      // lines the listing must hold
  std::vector<std::string> not_listed;  // lines it must not hold
};

// The rows cover, for the different keys, values below, on and above a limit, values that are not
// a valid switch, and missing lines. Where two keys depend on each other, the row sets both, so
// that the result does not rest on a default that may change.
std::vector<config_case> config_cases() {
  using m = mystuff_t;
  // Checks run in a fixed key order, not in file order: GPUSieveSize=2 before GPUSievePrimes=-1
  // still warns about GPUSievePrimes first. Later checks see corrected values. SievePrimes=1000 is
  // raised to 2000, so SievePrimesMin=2000 passes. GPUSieveProcessSize=50 is cut to 48 and then
  // limited to 32, and the second warning names 48. For divisibility, 96 Mi bits are 98304 Ki bits
  // = 4096 * 24, while 65536 Ki bits cannot be divided by 24.
  return {
      {"blanks around = and letter case are not the key",
       "SievePrimes = 5000\nsieveprimes=5000\n SievePrimes=5000\n",
       {"SievePrimes"},
       {"WARNING: Cannot read SievePrimes from velkor.ini, using default value (25000)"},
       {{&m::sieve_primes, 25000}},
       {"  SievePrimes               25000"},
       {}},
      {"a line without a number does not count", "NumStreams=abc\nNumStreams=4\n", {}, {}, {{&m::num_streams, 4}}, {}, {}},
      {"text behind the number is ignored", "NumStreams= 4x\nNumStreams=5\n", {}, {}, {{&m::num_streams, 4}}, {}, {}},
      {"a word behind the number", "CPUStreams=2 streams\n", {}, {}, {{&m::cpu_streams, 2}}, {"  CPUStreams                2"}, {}},
      {"the first value wins", "NumStreams=7\nNumStreams=9\n", {}, {}, {{&m::num_streams, 7}}, {}, {}},
      {"NumStreams above its range", "NumStreams=11\n", {},
       {"WARNING: Read NumStreams=11 from velkor.ini, using max value (10)"}, {{&m::num_streams, 10}},
       {"  NumStreams                10"}, {}},
      {"CPUStreams below its range", "CPUStreams=0\n", {},
       {"WARNING: Read CPUStreams=0 from velkor.ini, using min value (1)"}, {{&m::cpu_streams, 1}}, {}, {}},
      {"a number beyond 32 bits saturates upward", "NumStreams=99999999999\n", {},
       {"WARNING: Read NumStreams=2147483647 from velkor.ini, using max value (10)"}, {{&m::num_streams, 10}}, {}, {}},
      {"a number beyond 32 bits saturates downward", "SievePrimes=-99999999999\n", {},
       {"WARNING: Read SievePrimes=-2147483648 from velkor.ini, using min value (2000)"}, {{&m::sieve_primes, 2000}}, {},
       {}},
      {"SievePrimes clamped above", "SievePrimes=300000\n", {},
       {"WARNING: Read SievePrimes=300000 from velkor.ini, using max value (200000)"}, {{&m::sieve_primes, 200000}}, {},
       {}},
      {"SievePrimesMin above SievePrimes", "SievePrimes=3000\nSievePrimesMin=4000\n", {},
       {"WARNING: Read SievePrimesMin=4000 from velkor.ini, using min value (2000)"},
       {{&m::sieve_primes, 3000}, {&m::sieve_primes_min, 2000}}, {"  SievePrimesMin            2000"}, {}},
      {"SievePrimesMin equal to SievePrimes", "SievePrimes=3000\nSievePrimesMin=3000\n", {}, {},
       {{&m::sieve_primes_min, 3000}}, {}, {}},
      {"SievePrimesMin compares with the clamped SievePrimes", "SievePrimes=1000\nSievePrimesMin=2000\n", {},
       {"WARNING: Read SievePrimes=1000 from velkor.ini, using min value (2000)"},
       {{&m::sieve_primes, 2000}, {&m::sieve_primes_min, 2000}}, {}, {}},
      {"SievePrimesMin at most 199999", "SievePrimes=200000\nSievePrimesMin=200000\n", {},
       {"WARNING: Read SievePrimesMin=200000 from velkor.ini, using min value (2000)"}, {{&m::sieve_primes_min, 2000}},
       {}, {}},
      {"SievePrimesMin 199999 passes", "SievePrimes=200000\nSievePrimesMin=199999\n", {}, {},
       {{&m::sieve_primes_min, 199999}}, {}, {}},
      {"SievePrimesMax below SievePrimes", "SievePrimes=190000\nSievePrimesMax=100000\n", {},
       {"WARNING: Read SievePrimesMax=100000 from velkor.ini, using max value (200000)"},
       {{&m::sieve_primes_max, 200000}}, {}, {}},
      {"SievePrimesMax at least 2001", "SievePrimes=2000\nSievePrimesMax=2000\n", {},
       {"WARNING: Read SievePrimesMax=2000 from velkor.ini, using max value (200000)"},
       {{&m::sieve_primes_max, 200000}}, {}, {}},
      {"SievePrimesMax 2001 passes", "SievePrimes=2000\nSievePrimesMax=2001\n", {}, {}, {{&m::sieve_primes_max, 2001}},
       {}, {}},
      {"SievePrimesAdjust not a switch", "SievePrimesAdjust=3\n", {},
       {"WARNING: SievePrimesAdjust must be 0 or 1, using default value (1)"}, {{&m::sieve_primes_adjust, 1}}, {}, {}},
      {"SievePrimesAdjust off", "SievePrimesAdjust=0\n", {}, {}, {{&m::sieve_primes_adjust, 0}},
       {"  SievePrimesAdjust         0"}, {}},
      {"GridSize above 3", "GridSize=7\n", {}, {"WARNING: Read GridSize=7 from velkor.ini, using max value (3)"},
       {{&m::threads_per_grid_max, 1048576}}, {"  GridSize                  3"}, {}},
      {"GridSize below 0", "GridSize=-1\n", {}, {"WARNING: Read GridSize=-1 from velkor.ini, using min value (0)"},
       {{&m::threads_per_grid_max, 131072}}, {"  GridSize                  0"}, {}},
      {"GridSize 1", "GridSize=1\n", {}, {}, {{&m::threads_per_grid_max, 262144}}, {"  GridSize                  1"}, {}},
      {"SieveOnGPU not a switch: enabled, GPU keys read", "SieveOnGPU=2\nGPUSievePrimes=1000\n", {},
       {"WARNING: Read SieveOnGPU=2 from velkor.ini, enabled by default"},
       {{&m::gpu_sieving, 1}, {&m::gpu_sieve_primes, 1000}},
       {"  GPU Sieving               enabled", "  GPUSievePrimes            1000"}, {}},
      {"SieveOnGPU off: GPU keys neither read nor listed",
       "SieveOnGPU=0\nGPUSievePrimes=5000000\nGPUSieveSize=1\nGPUSieveProcessSize=3\n", {}, {},
       {{&m::gpu_sieving, 0}, {&m::gpu_sieve_primes, 0}, {&m::gpu_sieve_size, 0}, {&m::gpu_sieve_processing_size, 0}},
       {},
       {"  GPU Sieving               enabled", "  GPUSievePrimes            5000000", "  GPUSieveSize              1Mi bits",
        "  GPUSieveSize              4Mi bits"}},
      {"GPUSieveSize missing without the GPU sieve: no warning", "SieveOnGPU=0\n",
       {"GPUSievePrimes", "GPUSieveSize", "GPUSieveProcessSize"}, {}, {{&m::gpu_sieving, 0}}, {}, {}},
      {"GPUSievePrimes and GPUSieveSize clamped", "GPUSievePrimes=2000000\nGPUSieveSize=200\n", {},
       {"WARNING: Read GPUSievePrimes=2000000 from velkor.ini, using max value (1075000)",
        "WARNING: Read GPUSieveSize=200 from velkor.ini, using max value (128)"},
       {{&m::gpu_sieve_primes, 1075000}, {&m::gpu_sieve_size, 128 * 1048576}},
       {"  GPUSieveSize              128Mi bits"}, {}},
      {"GPUSieveSize below 4", "GPUSieveSize=2\nGPUSievePrimes=-1\n", {},
       {"WARNING: Read GPUSievePrimes=-1 from velkor.ini, using min value (0)",
        "WARNING: Read GPUSieveSize=2 from velkor.ini, using min value (4)"},
       {{&m::gpu_sieve_primes, 0}, {&m::gpu_sieve_size, 4 * 1048576}}, {}, {}},
      {"GPUSieveProcessSize 12: cut to 0, then 8", "GPUSieveProcessSize=12\n", {},
       {"WARNING: GPUSieveProcessSize must be a multiple of 8", "         --> changed GPUSieveProcessSize to 8"},
       {{&m::gpu_sieve_processing_size, 8192}}, {"  GPUSieveProcessSize       8Ki bits"}, {}},
      {"GPUSieveProcessSize 50: cut to 48, then clamped", "GPUSieveProcessSize=50\n", {},
       {"WARNING: GPUSieveProcessSize must be a multiple of 8", "         --> changed GPUSieveProcessSize to 48",
        "WARNING: Read GPUSieveProcessSize=48 from velkor.ini, using max value (32)"},
       {{&m::gpu_sieve_processing_size, 32768}}, {"  GPUSieveProcessSize       32Ki bits"}, {}},
      {"GPUSieveProcessSize 20: cut to 16", "GPUSieveProcessSize=20\n", {},
       {"WARNING: GPUSieveProcessSize must be a multiple of 8", "         --> changed GPUSieveProcessSize to 16"},
       {{&m::gpu_sieve_processing_size, 16384}}, {}, {}},
      {"GPUSieveProcessSize -3: cut to -16, then clamped", "GPUSieveProcessSize=-3\n", {},
       {"WARNING: GPUSieveProcessSize must be a multiple of 8", "         --> changed GPUSieveProcessSize to -16",
        "WARNING: Read GPUSieveProcessSize=-16 from velkor.ini, using min value (8)"},
       {{&m::gpu_sieve_processing_size, 8192}}, {}, {}},
      {"GPUSieveProcessSize 0 is a multiple of 8, clamped", "GPUSieveProcessSize=0\n", {},
       {"WARNING: Read GPUSieveProcessSize=0 from velkor.ini, using min value (8)"},
       {{&m::gpu_sieve_processing_size, 8192}}, {}, {}},
      {"GPUSieveProcessSize 24 does not divide 64 Mi bits", "GPUSieveProcessSize=24\nGPUSieveSize=64\n", {},
       {"WARNING: GPUSieveSize must be a multiple of GPUSieveProcessSize, using default value (16)!"},
       {{&m::gpu_sieve_processing_size, 16384}}, {"  GPUSieveProcessSize       16Ki bits"}, {}},
      {"GPUSieveProcessSize 24 divides 96 Mi bits", "GPUSieveProcessSize=24\nGPUSieveSize=96\n", {}, {},
       {{&m::gpu_sieve_processing_size, 24576}, {&m::gpu_sieve_size, 96 * 1048576}},
       {"  GPUSieveSize              96Mi bits", "  GPUSieveProcessSize       24Ki bits"}, {}},
      {"GPUSieveProcessSize missing", "", {"GPUSieveProcessSize"},
       {"WARNING: Cannot read GPUSieveProcessSize from velkor.ini, using default value (16)"},
       {{&m::gpu_sieve_processing_size, 16384}}, {}, {}},
      {"Checkpoints not a switch", "Checkpoints=5\n", {}, {"WARNING: Checkpoints must be 0 or 1, enabled by default"},
       {{&m::checkpoints, 1}}, {"  Checkpoints               enabled"}, {}},
      {"Checkpoints off", "Checkpoints=0\n", {}, {}, {{&m::checkpoints, 0}}, {"  Checkpoints               disabled"}, {}},
      {"CheckpointDelay above 900", "CheckpointDelay=1000\n", {}, {"WARNING: Maximum value for CheckpointDelay is 900s"},
       {{&m::checkpoint_delay, 900}}, {"  CheckpointDelay           900s"}, {}},
      {"CheckpointDelay below 0", "CheckpointDelay=-1\n", {}, {"WARNING: Minimum value for CheckpointDelay is 0s"},
       {{&m::checkpoint_delay, 0}}, {"  CheckpointDelay           0s"}, {}},
      {"WorkFileAddDelay 0 disables", "WorkFileAddDelay=0\n", {}, {}, {{&m::addfile_delay, 0}},
       {"  WorkFileAddDelay          disabled"}, {}},
      {"WorkFileAddDelay 10", "WorkFileAddDelay=10\n", {}, {"WARNING: Minimum value for WorkFileAddDelay is 30s"},
       {{&m::addfile_delay, 30}}, {"  WorkFileAddDelay          30s"}, {}},
      {"WorkFileAddDelay negative", "WorkFileAddDelay=-5\n", {}, {"WARNING: Minimum value for WorkFileAddDelay is 30s"},
       {{&m::addfile_delay, 30}}, {}, {}},
      {"WorkFileAddDelay 30", "WorkFileAddDelay=30\n", {}, {}, {{&m::addfile_delay, 30}}, {}, {}},
      {"WorkFileAddDelay above 3600", "WorkFileAddDelay=5000\n", {},
       {"WARNING: Maximum value for WorkFileAddDelay is 3600s"}, {{&m::addfile_delay, 3600}}, {}, {}},
      {"Stages not a switch", "Stages=-1\n", {}, {"WARNING: Stages must be 0 or 1, enabled by default"}, {{&m::stages, 1}},
       {}, {}},
      {"Stages off", "Stages=0\n", {}, {}, {{&m::stages, 0}}, {"  Stages                    disabled"}, {}},
      {"StopAfterFactor 3", "StopAfterFactor=3\n", {},
       {"WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default"}, {{&m::stop_after_factor, 1}},
       {"  StopAfterFactor           bitlevel"}, {}},
      {"StopAfterFactor 2", "StopAfterFactor=2\n", {}, {}, {{&m::stop_after_factor, 2}},
       {"  StopAfterFactor           class"}, {}},
      {"StopAfterFactor 0", "StopAfterFactor=0\n", {}, {}, {{&m::stop_after_factor, 0}},
       {"  StopAfterFactor           disabled"}, {}},
      {"PrintMode compact", "PrintMode=1\n", {}, {}, {{&m::print_mode, 1}}, {"  PrintMode                 compact"}, {}},
      {"PrintMode 5", "PrintMode=5\n", {}, {"WARNING: PrintMode must be 0 or 1, set to 0 by default"}, {{&m::print_mode, 0}},
       {}, {}},
      {"AllowSleep on", "AllowSleep=1\n", {}, {}, {{&m::allow_sleep, 1}}, {"  AllowSleep                yes"}, {}},
      {"AllowSleep 2", "AllowSleep=2\n", {}, {"WARNING: AllowSleep must be 0 or 1, set to 0 by default"},
       {{&m::allow_sleep, 0}}, {}, {}},
      {"TimeStampInResults on", "TimeStampInResults=1\n", {}, {}, {{&m::timestamp_in_results, 1}},
       {"  TimeStampInResults        yes"}, {}},
      {"TimeStampInResults 7", "TimeStampInResults=7\n", {},
       {"WARNING: TimeStampInResults must be 0 or 1, set to 0 by default"}, {{&m::timestamp_in_results, 0}}, {}, {}},
      {"V5UserID and ComputerID missing: no warning", "", {"V5UserID", "ComputerID"}, {}, {},
       {"  V5UserID                  (none)", "  ComputerID                (none)"}, {}},
      {"progress texts missing", "", {"ProgressHeader", "ProgressFormat"},
       {"WARNING, no ProgressHeader specified in velkor.ini, using default",
        "WARNING, no ProgressFormat specified in velkor.ini, using default"},
       {}, {}, {}},
  };
}

// Runs the whole table in one test and one directory. That works because each case writes the file
// anew and reads it into a new record.
TEST_F(Config, ValuesReplacedByTheChecks) {
  for (const config_case& c : config_cases()) {
    // Adds the case name to the failure messages below. Without it a failed comparison would not
    // tell which row it belongs to.
    SCOPED_TRACE(c.name);
    write_file("velkor.ini", ini_text(c.lines, c.omit));
    const config_run run = run_read_config(1);
    // Comparing vectors checks number, order and wording at once, and the full output is printed
    // on failure because the lines around a warning usually explain it.
    EXPECT_EQ(warning_lines(run.out), c.warnings) << run.out;
    // The pointer is dereferenced first because std::unique_ptr has no ->* operator for member
    // pointers.
    for (const field_value& f : c.fields) EXPECT_EQ((*run.mystuff).*f.first, f.second);
    for (const std::string& line : c.listed) EXPECT_TRUE(has_line(run.out, line)) << line << "\n" << run.out;
    // The absence of a line is what shows that a group of keys was skipped. With SieveOnGPU=0
    // neither the value given, 1Mi bits, nor the value it would be limited to, 4Mi bits, may be
    // listed.
    for (const std::string& line : c.not_listed) EXPECT_FALSE(has_line(run.out, line)) << line << "\n" << run.out;
  }
}

// One row for a key whose value is text. The key does two jobs: its default line is left out of
// the file, and it selects the field in which the result is looked up.
struct string_case {
  const char* name;
  std::string lines;
  const char* key;
  std::string stored;
};

TEST_F(Config, TextValues) {
  // Longer than the 49 characters that are kept of a user ID, so the row shows that the value is
  // cut and not rejected.
  const std::string sixty(60, 'u');
  // With the 15 characters of "ProgressHeader=" in front, this makes a line of 275 characters,
  // more than the 249 that are read as one piece.
  const std::string long_header(260, 'h');
  // The limit of 249 counts the line and not the value, hence 249 - 15 = 234 characters of the
  // header. An empty value counts as absent, so the search goes on: "V5UserID=" followed by
  // "V5UserID=bob" gives "bob", although normally the first line of a key wins.
  const string_case cases[] = {
      {"value", "V5UserID=alice\n", "V5UserID", "alice"},
      {"blanks belong to the value", "ComputerID= box 1 \n", "ComputerID", " box 1 "},
      {"nothing behind = is absent", "V5UserID=\n", "V5UserID", ""},
      {"only a carriage return is absent", "V5UserID=\r\n", "V5UserID", ""},
      {"an empty line does not hide a later value", "V5UserID=\nV5UserID=bob\n", "V5UserID", "bob"},
      {"CR LF line end", "ComputerID=node7\r\n", "ComputerID", "node7"},
      {"60 characters keep 49", "V5UserID=" + sixty + "\n", "V5UserID", sixty.substr(0, 49)},
      {"last line without line end", "ComputerID=tail", "ComputerID", "tail"},
      {"a header keeps 249 characters", "ProgressHeader=" + long_header + "\n", "ProgressHeader",
       long_header.substr(0, 249 - 15)},
      {"a format of its own", "ProgressFormat=%p%%\n", "ProgressFormat", "%p%%"},
  };
  for (const string_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Here the case's lines come last, the other way round than in ini_text, so that
    // "ComputerID=tail" really is the end of the file with no line end behind it. The default line
    // of the key has to be omitted, because it would now come first and a default header or format
    // would win.
    write_file("velkor.ini", ini_text("", {c.key}) + c.lines);
    const config_run run = run_read_config(1);
    const mystuff_t& m = *run.mystuff;
    const std::string key = c.key;
    // A key other than the first three falls through to progress_format, so a row for a new key
    // needs a branch of its own here.
    const char* stored = key == "V5UserID"         ? m.v5_user_id
                         : key == "ComputerID"     ? m.computer_id
                         : key == "ProgressHeader" ? m.stats.progress_header
                                                   : m.stats.progress_format;
    EXPECT_EQ(std::string(stored), c.stored);
    // Holds for the rows with an empty value too, since a missing ID causes no warning. A progress
    // text with an empty value would not fit into this table for that reason.
    EXPECT_TRUE(warning_lines(run.out).empty()) << run.out;
    // The progress texts are not listed at verbosity 1, so there is no line to look for.
    if (key == "V5UserID" || key == "ComputerID") {
      // The listing pads labels to 26 columns: "V5UserID" has 8 characters and is followed by 18
      // blanks, "ComputerID" has 10 and is followed by 16.
      const std::string label = key + std::string(26 - key.size(), ' ');
      EXPECT_TRUE(has_line(run.out, "  " + label + (c.stored.empty() ? "(none)" : c.stored))) << run.out;
    }
  }
}

// A piece of 249 characters holds "ProgressHeader=" and 234 characters of the
// value; the rest of the line is tested as a line of its own.
TEST_F(Config, LongLineIsReadInPieces) {
  // 15 + 234 = 249 characters fill the first piece exactly, so the next piece starts at
  // "ProgressFormat=late" and is taken for a line of its own.
  write_file("velkor.ini", ini_text("ProgressHeader=" + std::string(234, 'x') + "ProgressFormat=late\n",
                                    {"ProgressHeader", "ProgressFormat"}));
  const config_run split_at_key = run_read_config(1);
  EXPECT_EQ(std::string(split_at_key.mystuff->stats.progress_header), std::string(234, 'x'));
  // The value comes from the middle of a line in the file. If the reader took whole lines of any
  // length, the default format would be found here, together with a warning.
  EXPECT_STREQ(split_at_key.mystuff->stats.progress_format, "late");
  EXPECT_TRUE(warning_lines(split_at_key.out).empty()) << split_at_key.out;

  // One 'x' less moves the cut by one character: 15 + 233 = 248, so the first piece also takes the
  // 'P'. The next piece is "rogressFormat=late", which matches no key.
  write_file("velkor.ini", ini_text("ProgressHeader=" + std::string(233, 'x') + "ProgressFormat=late\n",
                                    {"ProgressHeader", "ProgressFormat"}));
  const config_run split_in_key = run_read_config(1);
  // The 'P' of the following key ends up as the last character of the header.
  EXPECT_EQ(std::string(split_in_key.mystuff->stats.progress_header), std::string(233, 'x') + "P");
  EXPECT_STREQ(split_in_key.mystuff->stats.progress_format, default_format);
  // The format is now reported as missing, and nothing else is: the leftover piece is passed over
  // without a message of its own.
  EXPECT_EQ(warning_lines(split_in_key.out),
            std::vector<std::string>{"WARNING, no ProgressFormat specified in velkor.ini, using default"});
}

// Reads the same settings with both kinds of line end and expects no difference in output or
// record. The lines include IDs, numbers, a switch and a progress text, since a carriage return
// could stay behind in a text while a number would not show it.
TEST_F(Config, CrLfFileReadsLikeLfFile) {
  const std::string lines = "V5UserID=carol\nComputerID=desk\nNumStreams=5\nPrintMode=1\nProgressFormat=%p %e\n";
  write_file("velkor.ini", ini_text(lines, {}));
  // Verbosity 2 is needed because it prints the progress texts in quotes. A carriage return left
  // at the end of one would show up before the closing quote and make the two outputs differ.
  const config_run lf = run_read_config(2);
  std::string crlf;
  // Splits the same text and joins it again with the other line end, so the two files cannot
  // differ in anything else.
  for (const std::string& line : split_lines(ini_text(lines, {}))) crlf += line + "\r\n";
  write_file("velkor.ini", crlf);
  const config_run with_cr = run_read_config(2);
  EXPECT_EQ(with_cr.out, lf.out);
  EXPECT_STREQ(with_cr.mystuff->v5_user_id, "carol");
  EXPECT_STREQ(with_cr.mystuff->computer_id, "desk");
  EXPECT_STREQ(with_cr.mystuff->stats.progress_format, "%p %e");
  // The header comes from a default line, which also had a carriage return in this file. The exact
  // comparison shows that it was removed from there as well.
  EXPECT_STREQ(with_cr.mystuff->stats.progress_header, default_header);
  EXPECT_EQ(with_cr.mystuff->num_streams, 5);
  EXPECT_EQ(with_cr.mystuff->print_mode, 1);
}

TEST_F(Config, VerbosityZeroPrintsWarningsOnly) {
  // Picks one warning of each form: a value over its limit, a corrected value with its arrow line,
  // and a missing progress text.
  write_file("velkor.ini", ini_text("NumStreams=20\nGPUSieveProcessSize=12\n", {"ProgressHeader"}));
  const config_run run = run_read_config(0);
  // The whole output is compared, so the "Runtime options" heading and all listing lines must be
  // gone. There is no range warning for GPUSieveProcessSize, because the corrected value 8 is
  // already within the limits.
  EXPECT_EQ(run.out,
            "WARNING: Read NumStreams=20 from velkor.ini, using max value (10)\n"
            "WARNING: GPUSieveProcessSize must be a multiple of 8\n"
            "         --> changed GPUSieveProcessSize to 8\n"
            "WARNING, no ProgressHeader specified in velkor.ini, using default\n");
  // Verbosity affects what is printed, not what is stored: the limit of 10 still applies.
  EXPECT_EQ(run.mystuff->num_streams, 10);
}

TEST_F(Config, VerbosityTwoListsProgressTextsInQuotes) {
  write_file("velkor.ini", ini_text("ProgressFormat=%M %p\n", {}));
  const config_run run = run_read_config(2);
  EXPECT_TRUE(has_line(run.out, std::string("  ProgressHeader            \"") + default_header + "\"")) << run.out;
  // The percent codes must appear unchanged. A listing that used the text as a format string would
  // not print it like this.
  EXPECT_TRUE(has_line(run.out, "  ProgressFormat            \"%M %p\"")) << run.out;
  // This line belongs to the listing at verbosity 1 but not to the one at 2, while the GPU keys
  // that follow it are still listed.
  EXPECT_FALSE(has_line(run.out, "  GPU Sieving               enabled")) << run.out;
  EXPECT_TRUE(has_line(run.out, "  GPUSievePrimes            82486")) << run.out;

  // Reads the same file again, so the verbosity is the sole difference between the two runs.
  const config_run at_one = run_read_config(1);
  // Searches the whole text instead of single lines, so that it rules out a listing line and a
  // warning alike.
  EXPECT_EQ(at_one.out.find("ProgressFormat"), std::string::npos) << at_one.out;
}

TEST_F(Config, DirectoryInPlaceOfTheFileCountsAsMissing) {
  std::filesystem::create_directory("velkor.ini");  // may open, but yields no lines
  const config_run run = run_read_config(1);
  // Checks for the full set of warnings and defaults, so a failed read may not add an error
  // message or end the listing early.
  EXPECT_EQ(run.out, no_file_output);
}

}  // namespace
