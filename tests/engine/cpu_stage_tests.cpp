// Whole stages on the CPU sieve: tf with the real kernel table runs every
// class through a CPU-sieve driver, and the factors it reports must be
// exactly those of a GMP search over every k of the stage, for exponents so
// small that factors lie below the largest sieve prime.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/mystuff.h"
#include "class_device_fixture.h"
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

}  // namespace
