// The CPU-sieve class drivers: SievePrimes steering, the wait measure and the
// sleep times; the factor lines of a class; whole classes on every kernel
// and several stream set-ups, whose factors must be exactly GMP's over every
// k of the class; the 71-bit kernel's word conversion; a class beyond k_max;
// the number of tables against the reference sieve; a failing stream.
#include "engine/cpu_class_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/mystuff.h"
#include "class_device_fixture.h"
#include "cpu_sieve_reference.h"
#include "engine/class_factors.h"
#include "engine/kernel_id.h"
#include "engine/kernel_table.h"
#include "factor_oracle.h"
#include "output_line_doubles.h"
#include "tf_gmp_util.h"

namespace {

struct steering_case {
  const char* name;
  int32_t sieve_primes;
  float cpu_wait;
  int32_t expected;
};

void PrintTo(const steering_case& c, std::ostream* os) { *os << c.name; }

class SievePrimesSteering : public ::testing::TestWithParam<steering_case> {};

TEST_P(SievePrimesSteering, MovesByAnEighthWithinTheLimits) {
  const steering_case& c = GetParam();
  EXPECT_EQ(adjusted_sieve_primes(c.sieve_primes, c.cpu_wait, SIEVE_PRIMES_MAX, SIEVE_PRIMES_MIN), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SievePrimesSteering,
    ::testing::Values(steering_case{"up", 25000, 6.5f, 28125}, steering_case{"down", 25000, 1.0f, 21875},
                      steering_case{"exactly_six_stays", 25000, 6.0f, 25000},
                      steering_case{"exactly_two_stays", 25000, 2.0f, 25000},
                      steering_case{"between_stays", 25000, 4.0f, 25000},
                      steering_case{"up_stops_at_upper_limit", 190000, 50.0f, 200000},
                      steering_case{"at_upper_limit_stays", 200000, 50.0f, 200000},
                      steering_case{"down_stops_at_minimum", 2200, 0.5f, 2000},
                      steering_case{"at_minimum_stays", 2000, 0.0f, 2000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CpuWait, NeedsMoreThanTwoTablesPerStream) {
  EXPECT_EQ(class_cpu_wait(500000, 1000, 6, 3), -1.0f);  // NumStreams 3, six tables
  EXPECT_EQ(class_cpu_wait(500000, 1000, 2, 1), -1.0f);
  EXPECT_FLOAT_EQ(class_cpu_wait(500000, 1000, 7, 3), 50.0f);
  EXPECT_FLOAT_EQ(class_cpu_wait(0, 1, 3, 1), 0.0f);
}

TEST(SleepTimes, GrowByHalfUpToHalfASecond) {
  const std::vector<uint32_t> whole_ms = {1, 1, 2, 3, 5, 7, 11, 17, 25, 38, 57, 86, 129, 194, 291, 437, 500, 500};
  uint32_t sleep_us = 1000;
  for (uint32_t ms : whole_ms) {
    EXPECT_EQ(sleep_us / 1000, ms);
    sleep_us = next_sleep_us(sleep_us);
  }
}

// Factor lines from h_RES: the first ten, then the count not shown.
struct factor_lines_case {
  const char* name;
  uint32_t count;
  int word_bits;
};

void PrintTo(const factor_lines_case& c, std::ostream* os) { *os << c.name; }

class ClassFactorLines : public ::testing::TestWithParam<factor_lines_case> {};

TEST_P(ClassFactorLines, ShowTenAndCountTheRest) {
  const factor_lines_case& c = GetParam();
  mystuff_t m{};
  uint32_t res[32] = {c.count};
  m.h_RES = res;
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < std::min<uint32_t>(c.count, RES_MAX_FACTORS); ++i) {
    // Distinct factors of up to 72 bits (the 24-bit words) or 96 bits.
    mpz q(static_cast<unsigned long>(1000003 + 7919 * i));
    mpz_mul_2exp(q.get(), q.get(), static_cast<mp_bitcnt_t>(3 * c.word_bits - 21 - i));
    mpz_add_ui(q.get(), q.get(), 2 * i + 1);
    for (int w = 0; w < 3; ++w) res[1 + 3 * i + w] = word_of(q, 2 - w, c.word_bits);
    expected.push_back(q.str());
  }
  recorded = {};
  print_class_factors(&m, c.count, c.word_bits);
  std::vector<factor_call> want;
  for (size_t i = 0; i < expected.size(); ++i) want.push_back({static_cast<int32_t>(i), expected[i]});
  if (c.count >= RES_MAX_FACTORS) want.push_back({static_cast<int32_t>(c.count), ""});
  ASSERT_EQ(recorded.factors.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(recorded.factors[i].n, want[i].n);
    EXPECT_EQ(recorded.factors[i].text, want[i].text);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, ClassFactorLines,
                         ::testing::Values(factor_lines_case{"none", 0, 32}, factor_lines_case{"three", 3, 32},
                                           factor_lines_case{"exactly_ten", 10, 32},
                                           factor_lines_case{"twelve", 12, 32},
                                           factor_lines_case{"three_24_bit_words", 3, 24},
                                           factor_lines_case{"twelve_24_bit_words", 12, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stage holding a factor of the number: the worked example's
// M50804297 factor for the Mersenne builds at 67 bits (in reach of every
// CPU-sieve kernel), a factor below the largest sieve prime for the Wagstaff
// builds (in reach of the 71-, 75- and 95-bit kernels, the others run the
// Mersenne window and must find nothing).
struct known_factor {
  uint32_t exp;
  uint64_t k;
  int bit_min;
};

constexpr known_factor mersenne_67_bits = {50804297, 1777608657747ull, 67};
#ifdef WAGSTAFF
constexpr bool wagstaff_build = true;
constexpr known_factor small_factor = {100069, 5, 19};
#else
constexpr bool wagstaff_build = false;
constexpr known_factor small_factor = {100043, 1, 17};
#endif

struct class_run {
  std::vector<std::string> reported;
  int result;
};

// Runs the driver of kernel on the class of factor.k, from k_min to k_max.
class_run run_driver(class_device_record& m, int kernel, const known_factor& f, uint64_t k_min, uint64_t k_max) {
  m->exponent = f.exp;
  m->bit_min = f.bit_min;
  m->bit_max_stage = f.bit_min + 1;
  dev_get_last_error();  // nothing left over from earlier tests
  recorded = {};
  sieve_init_class(m->exponent, m->sieve_primes, k_min);
  class_run run;
  run.result = kernel_table_entry(kernel).driver(m.get(), k_min, k_max);
  for (const factor_call& call : recorded.factors) run.reported.push_back(call.text);
  return run;
}

struct driver_case {
  std::string name;
  int kernel;
  stream_setup streams;
  bool small;  // the small factor's stage instead of the 67-bit one
};

void PrintTo(const driver_case& c, std::ostream* os) { *os << c.name; }

class CpuClassDriver : public ::testing::TestWithParam<driver_case> {};

// Every k of the class from k_min to k_max whose q divides the number is
// reported; anything else reported divides the number too and comes from the
// last table, beyond k_max.
TEST_P(CpuClassDriver, ReportsExactlyTheFactorsOfAGmpSearch) {
  const driver_case& c = GetParam();
  const known_factor f = c.small ? small_factor : mersenne_67_bits;
  const uint64_t half_window = c.small ? 100000ull * NUM_CLASSES : 20000ull * NUM_CLASSES;
  const uint64_t k_min = f.k > half_window ? f.k - half_window : f.k;
  const uint64_t k_max = f.k + half_window;
  class_device_record m(c.streams);
  const class_run run = run_driver(m, c.kernel, f, k_min, k_max);

  EXPECT_EQ(dev_get_last_error(), DEV_SUCCESS);
  EXPECT_EQ(recorded.status_lines, 1);
  EXPECT_EQ(static_cast<size_t>(run.result), run.reported.size());
  const std::vector<uint64_t> expected = gmp_factor_ks(f.exp, k_min, k_max);
  if (c.small || !wagstaff_build) {
    EXPECT_NE(std::find(expected.begin(), expected.end(), f.k), expected.end()) << "the window holds the factor";
  }
  std::set<uint64_t> reported_below_k_max;
  for (const std::string& text : run.reported) {
    const uint64_t k = k_of_factor(f.exp, text);
    EXPECT_TRUE(k % NUM_CLASSES == k_min % NUM_CLASSES && k >= k_min) << text;
    EXPECT_TRUE(divides_number(f.exp, mpz(text.c_str()))) << text;
    if (k <= k_max) reported_below_k_max.insert(k);
  }
  EXPECT_EQ(std::vector<uint64_t>(reported_below_k_max.begin(), reported_below_k_max.end()), expected);

  // One table per threads_per_grid candidates until a table's last one
  // passes k_max: c candidates in range need (c + 1) / n tables, rounded up.
  const uint32_t bits = static_cast<uint32_t>((k_max - k_min) / NUM_CLASSES);
  const size_t in_range =
      reference_survivors(f.exp, k_min, reference_sieve_primes(f.exp, m->sieve_primes), bits).size();
  const size_t n = static_cast<size_t>(c.streams.threads_per_grid);
  EXPECT_EQ(m->stats.grid_count, static_cast<int32_t>((in_range + 1 + n - 1) / n));
  EXPECT_GE(m->stats.class_time, 1u);
}

std::vector<driver_case> driver_cases() {
  const stream_setup three_two = {3, 2, 256, 0};
  std::vector<driver_case> cases;
  for (int kernel = KERNEL_71BIT_MUL24; kernel <= KERNEL_BARRETT92_MUL32; ++kernel) {
    cases.push_back({std::string(kernel_display_name(kernel)) + "_67_bits", kernel, three_two, false});
  }
  for (int kernel : {KERNEL_71BIT_MUL24, KERNEL_75BIT_MUL32, KERNEL_95BIT_MUL32}) {
    cases.push_back({std::string(kernel_display_name(kernel)) + "_small_factor", kernel, three_two, true});
  }
  cases.push_back({"one_stream_one_cpu_stream", KERNEL_BARRETT76_MUL32, {1, 1, 256, 0}, false});
  cases.push_back({"one_stream_one_cpu_stream_sleeping", KERNEL_75BIT_MUL32, {1, 1, 256, 1}, true});
  cases.push_back({"ten_streams_five_cpu_streams", KERNEL_BARRETT76_MUL32, {10, 5, 512, 0}, false});
  cases.push_back({"two_streams_five_cpu_streams_sleeping", KERNEL_95BIT_MUL32, {2, 5, 1024, 1}, true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kernels, CpuClassDriver, ::testing::ValuesIn(driver_cases()),
                         [](const auto& info) { return info.param.name; });

#ifndef WAGSTAFF
// The kernel stores q in 24-bit words; the driver prints their int192 value.
TEST(CpuClassDriver71, ConvertsTwentyFourBitWords) {
  class_device_record m({2, 2, 256, 0});
  const known_factor& f = mersenne_67_bits;
  const class_run run = run_driver(m, KERNEL_71BIT_MUL24, f, f.k - 50 * NUM_CLASSES, f.k);
  const mpz q = candidate_of(mpz_from_u64(f.k), f.exp);
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(m->h_RES[1], word_of(q, 2, 24));
  EXPECT_EQ(m->h_RES[2], word_of(q, 1, 24));
  EXPECT_EQ(m->h_RES[3], word_of(q, 0, 24));
  EXPECT_EQ(run.reported, std::vector<std::string>{q.str()});
  EXPECT_EQ(q.str(), "180620316395899877719");
}

// The last table starts at or below k_max and is tested whole.
TEST(CpuClassDriverLastTable, ReportsAFactorAboveKMax) {
  class_device_record m({2, 1, 256, 0});
  const known_factor& f = mersenne_67_bits;
  const class_run run = run_driver(m, KERNEL_BARRETT76_MUL32, f, f.k - 10 * NUM_CLASSES, f.k - NUM_CLASSES);
  EXPECT_EQ(m->stats.grid_count, 1);
  EXPECT_EQ(run.reported, std::vector<std::string>{candidate_of(mpz_from_u64(f.k), f.exp).str()});
}
#endif

TEST(CpuClassDriverEmpty, FirstKAboveKMaxLaunchesNothing) {
  class_device_record m({3, 2, 256, 0});
  const uint32_t stale = 7;
  dev_memcpy(m->d_RES, &stale, sizeof stale, DEV_MEMCPY_HOST_TO_DEVICE);
  m->h_RES[0] = 9;
  m->sieve_primes_adjust = 1;
  const known_factor& f = mersenne_67_bits;
  const class_run run = run_driver(m, KERNEL_BARRETT76_MUL32, f, f.k + NUM_CLASSES, f.k);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(m->h_RES[0], 0u);
  EXPECT_EQ(m->stats.grid_count, 0);
  EXPECT_EQ(m->stats.cpu_wait, -1.0f);
  EXPECT_GE(m->stats.class_time, 1u);
  EXPECT_EQ(recorded.status_lines, 1);
  EXPECT_EQ(m->sieve_primes, 25000);
  EXPECT_TRUE(run.reported.empty());
}

// SievePrimes follows the measured wait only with enough tables, with the
// adjustment switched on and outside the short self-test.
struct steering_run_case {
  const char* name;
  int32_t mode;
  int32_t adjust;
  uint64_t half_window;  // k steps on each side of the factor
  bool may_change;
};

void PrintTo(const steering_run_case& c, std::ostream* os) { *os << c.name; }

class CpuClassSteering : public ::testing::TestWithParam<steering_run_case> {};

TEST_P(CpuClassSteering, AdjustsSievePrimesFromTheClassWait) {
  const steering_run_case& c = GetParam();
  class_device_record m({3, 2, 256, 0});
  m->mode = c.mode;
  m->sieve_primes_adjust = c.adjust;
  const known_factor& f = mersenne_67_bits;
  run_driver(m, KERNEL_BARRETT76_MUL32, f, f.k - c.half_window * NUM_CLASSES, f.k + c.half_window * NUM_CLASSES);
  const int32_t expected =
      c.may_change ? adjusted_sieve_primes(25000, m->stats.cpu_wait, SIEVE_PRIMES_MAX, SIEVE_PRIMES_MIN) : 25000;
  EXPECT_EQ(m->sieve_primes, expected) << "cpu_wait " << m->stats.cpu_wait;
  if (m->stats.grid_count <= 6) EXPECT_EQ(m->stats.cpu_wait, -1.0f);
  if (m->stats.grid_count > 6) EXPECT_GE(m->stats.cpu_wait, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CpuClassSteering,
    ::testing::Values(steering_run_case{"many_tables", MODE_NORMAL, 1, 20000, true},
                      steering_run_case{"full_selftest", MODE_SELFTEST_FULL, 1, 20000, true},
                      steering_run_case{"short_selftest", MODE_SELFTEST_SHORT, 1, 20000, false},
                      steering_run_case{"switched_off", MODE_NORMAL, 0, 20000, false},
                      steering_run_case{"six_tables_of_three_streams", MODE_NORMAL, 1, 2500, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream that reports an error never becomes idle: the class ends at the
// first poll of that stream, and the error stays pending for the stage driver.
TEST(CpuClassDriverFailure, StreamErrorEndsTheClass) {
  class_device_record m({3, 2, 256, 0});
  dev_stream_destroy(m->stream[0]);  // polled first: its handle is no longer valid
  const known_factor& f = mersenne_67_bits;
  run_driver(m, KERNEL_BARRETT76_MUL32, f, f.k - 20000 * NUM_CLASSES, f.k + 20000 * NUM_CLASSES);
  EXPECT_EQ(dev_get_last_error(), DEV_ERROR_INVALID_RESOURCE_HANDLE);
  EXPECT_EQ(recorded.status_lines, 1);
  EXPECT_EQ(m->stats.grid_count, 1);
  m->stream[0] = nullptr;
}

}  // namespace
