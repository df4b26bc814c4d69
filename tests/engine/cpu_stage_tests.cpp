// Whole stages on the CPU sieve: tf with the real kernel table runs every
// class through a CPU-sieve driver, and the factors it reports must be
// exactly those of a GMP search over every k of the stage, for exponents so
// small that factors lie below the largest sieve prime. Then the self-test
// path: known factors of the self-test table, each found in its window by
// every CPU-sieve kernel that can take its stage.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/mystuff.h"
#include "class_device_fixture.h"
#include "engine/kernel_choice.h"
#include "engine/kernel_id.h"
#include "engine/tf.h"
#include "factor_oracle.h"
#include "io/io_test_util.h"
#include "output_line_doubles.h"

namespace {

struct stage_case {
  std::string name;
  uint32_t exp;
  int bit_min, bit_max;
  int kernel;
  int32_t sieve_primes;
};

void PrintTo(const stage_case& c, std::ostream* os) { *os << c.name; }

class CpuSieveStage : public in_temp_dir, public ::testing::WithParamInterface<stage_case> {};

TEST_P(CpuSieveStage, ReportsExactlyTheFactorsOfAGmpSearchOverEveryK) {
  const stage_case& c = GetParam();
  class_device_record m({3, 2, 256, 1});
  m->exponent = c.exp;
  m->bit_min = c.bit_min;
  m->bit_max_assignment = c.bit_max;
  m->bit_max_stage = c.bit_max;
  m->sieve_primes = c.sieve_primes;
  m->sieve_primes_adjust = 0;
  m->checkpoints = 0;
  m->addfile_delay = 0;
  m->compute_capability_major = 2;
  recorded = {};
  dev_get_last_error();

  int result = 0;
  captured_stdout([&] { result = tf(m.get(), 0, 0, c.kernel); });

  // k_max = (2^bit_max - 1) / (2p): every q of the stage lies below 2^bit_max.
  mpz bound;
  mpz_ui_pow_ui(bound.get(), 2, c.bit_max);
  mpz_fdiv_q_ui(bound.get(), bound.get(), 2ul * c.exp);
  const uint64_t k_max = mpz_get_ui(bound.get());
  std::set<uint64_t> expected;
  for (uint64_t k = 1; k <= k_max; ++k) {
    if (divides_number(c.exp, candidate_of(mpz_from_u64(k), c.exp))) expected.insert(k);
  }
  ASSERT_FALSE(expected.empty()) << "the stage was chosen to hold factors";

  std::set<uint64_t> reported_in_stage;
  int shown = 0;
  for (const factor_call& call : recorded.factors) {
    if (call.text.empty()) continue;  // a class with more than ten factors
    ++shown;
    const uint64_t k = k_of_factor(c.exp, call.text);
    EXPECT_TRUE(divides_number(c.exp, mpz(call.text.c_str()))) << call.text;
    // The last table of a class may go beyond k_max.
    if (k <= k_max) reported_in_stage.insert(k);
  }
  EXPECT_EQ(reported_in_stage, expected);
  EXPECT_EQ(result, shown);
  EXPECT_EQ(recorded.result_lines, std::vector<int32_t>{result});
  EXPECT_EQ(recorded.status_lines, NUM_CLASSES_TESTED);
}

std::vector<stage_case> stage_cases() {
#ifdef WAGSTAFF
  const uint32_t exps[] = {100361, 100069, 100913, 100523};
#else
  const uint32_t exps[] = {100043, 100019, 100237, 100153};
#endif
  std::vector<stage_case> cases = {
      {"71bit", exps[0], 1, 34, KERNEL_71BIT_MUL24, 25000},
      {"75bit", exps[1], 1, 35, KERNEL_75BIT_MUL32, 25000},
      {"95bit_fewest_sieve_primes", exps[2], 17, 35, KERNEL_95BIT_MUL32, SIEVE_PRIMES_MIN},
  };
#ifndef MORE_CLASSES
  cases.push_back({"75bit_most_sieve_primes", exps[3], 1, 34, KERNEL_75BIT_MUL32, SIEVE_PRIMES_MAX});
#endif
  for (stage_case& c : cases) c.name = NUMBER_PREFIX + std::to_string(c.exp) + "_" + c.name;
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Stages, CpuSieveStage, ::testing::ValuesIn(stage_cases()),
                         [](const auto& info) { return info.param.name; });

// Rows of the self-test table: q = 2kp + 1 is a factor of the number and
// lies in [2^bit_min, 2^(bit_min+1)).
struct known_row {
  uint32_t exp;
  int bit_min;
  uint64_t k;
};

#ifdef WAGSTAFF
const known_row known_rows[] = {
    {6050381, 23, 1},
    {6100483, 25, 3},
    {9119023, 61, 127432480740ull},
    {8838391, 69, 54532772882024ull},
    {9189623, 74, 1852203981465060ull},
    {8115403, 85, 4456920670191405432ull},
    {8955971, 87, 16041187235098685160ull},
};
#else
const known_row known_rows[] = {
    {100043, 17, 1},
    {50804297, 67, 1777608657747ull},
    {51038681, 71, 40470748619263ull},
    {53123843, 74, 341136139967028ull},
    {500953, 79, 895189023449202923ull},
    {3321928703u, 90, 216815004777177520ull},
    {3321928619u, 94, 5842180456452690237ull},
};
#endif

void PrintTo(const known_row& r, std::ostream* os) { *os << r.exp; }

class CpuSieveSelfTest : public in_temp_dir, public ::testing::WithParamInterface<known_row> {
 protected:
  // tf's verdict on the row's one-bit stage with kernel and k_hint.
  int verdict(class_device_record& m, int32_t mode, int kernel, uint64_t k_hint, std::string* out) {
    m->mode = mode;
    recorded = {};
    dev_get_last_error();
    int result = 0;
    *out = captured_stdout([&] { result = tf(m.get(), static_cast<int>(k_hint % NUM_CLASSES), k_hint, kernel); });
    return result;
  }
};

// The start-up and the full self-test pass with every CPU-sieve kernel that
// the stage admits; a hint one step off in the same class (no factor, by
// GMP) sees the true factor reported instead and fails as a wrong factor.
TEST_P(CpuSieveSelfTest, EveryPossibleKernelFindsTheKnownFactor) {
  const known_row& row = GetParam();
  const mpz q = candidate_of(mpz_from_u64(row.k), row.exp);
  ASSERT_TRUE(divides_number(row.exp, q));
  ASSERT_EQ(mpz_sizeinbase(q.get(), 2), static_cast<size_t>(row.bit_min + 1));
  const uint64_t off_k = row.k + NUM_CLASSES;
  ASSERT_FALSE(divides_number(row.exp, candidate_of(mpz_from_u64(off_k), row.exp)));

  class_device_record m({3, 2, 4096, 0});
  m->exponent = row.exp;
  m->bit_min = row.bit_min;
  m->bit_max_assignment = row.bit_min + 1;
  m->bit_max_stage = row.bit_min + 1;
  m->verbosity = 1;
  m->selftest_type = 1;
  m->selftest_random_offset = 1234567;
  m->addfile_status = 0;
  m->compute_capability_major = 2;
  int kernels = 0;
  for (int kernel = KERNEL_71BIT_MUL24; kernel <= KERNEL_BARRETT92_MUL32; ++kernel) {
    if (!kernel_possible(kernel, m.get())) continue;
    ++kernels;
    const std::string name = kernel_display_name(kernel);
    std::string out;
    EXPECT_EQ(verdict(m, MODE_SELFTEST_SHORT, kernel, row.k, &out), RET_SELFTEST_PASSED) << name;
    EXPECT_EQ(out, "") << name;
    EXPECT_EQ(verdict(m, MODE_SELFTEST_FULL, kernel, row.k, &out), RET_SELFTEST_PASSED) << name;
    EXPECT_NE(out.find("selftest for " NUMBER_PREFIX + std::to_string(row.exp) + " passed!\n"), std::string::npos)
        << name;
    EXPECT_EQ(recorded.factors.size(), 1u) << name;
    if (!recorded.factors.empty()) EXPECT_EQ(recorded.factors[0].text, q.str()) << name;
    EXPECT_EQ(verdict(m, MODE_SELFTEST_SHORT, kernel, off_k, &out), RET_SELFTEST_WRONG_FACTOR) << name;
    EXPECT_NE(out.find("ERROR: selftest failed for " NUMBER_PREFIX + std::to_string(row.exp) + "!\n"),
              std::string::npos)
        << name;
  }
  EXPECT_GT(kernels, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, CpuSieveSelfTest, ::testing::ValuesIn(known_rows),
                         [](const auto& info) { return NUMBER_PREFIX + std::to_string(info.param.exp); });

}  // namespace
