// The CPU sieve against an independent reference: its prime table, the sieve
// primes it chooses, the first bits it computes, and the candidate lists of
// whole classes drawn in tables of many sizes across block boundaries; the
// modular solver's examples; factors below the largest sieve prime stay
// candidates; an exhausted prime table ends the process.
#include "engine/cpu_sieve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cpu_sieve_reference.h"
#include "factor_oracle.h"
#include "tf_gmp_util.h"

namespace {

class CpuSieve : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool ready = false;
    if (!ready) sieve_init();
    ready = true;
  }
};

TEST_F(CpuSieve, PrimeTableHoldsTheFirstOddPrimes) {
  const std::vector<int32_t> reference = reference_odd_primes(PRIME_TABLE_SIZE);
  const std::vector<int32_t> table(sieve_prime_table(), sieve_prime_table() + PRIME_TABLE_SIZE);
  EXPECT_EQ(table, reference);
  EXPECT_EQ(table.back(), 2750479);
}

struct congruence_case {
  const char* name;
  int32_t a, b, c, x;
};

void PrintTo(const congruence_case& t, std::ostream* os) { *os << t.name; }

class SolveCongruence : public ::testing::TestWithParam<congruence_case> {};

TEST_P(SolveCongruence, GivesTheSolution) {
  const congruence_case& t = GetParam();
  EXPECT_EQ(solve_congruence(t.a, t.b, t.c), t.x);
}

INSTANTIATE_TEST_SUITE_P(Examples, SolveCongruence,
                         ::testing::Values(congruence_case{"three_x_is_five_mod_11", 3, 11, 5, 9},
                                           congruence_case{"b_mod_a_is_one", 5, 11, 4, 3},
                                           congruence_case{"c_zero", 7, 13, 0, 0},
                                           congruence_case{"c_zero_large_prime", 123456, 2750479, 0, 0},
                                           congruence_case{"a_one", 1, 17, 12, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every a and c for small primes, and random ones for large primes, against
// GMP's inverse.
TEST(SolveCongruenceGmp, AgreesWithTheModularInverse) {
  std::mt19937 random(20261226);
  const std::vector<int32_t> primes = reference_odd_primes(PRIME_TABLE_SIZE);
  auto expect_solution = [](int32_t a, int32_t b, int32_t c) {
    mpz x(static_cast<unsigned long>(a)), modulus(static_cast<unsigned long>(b));
    mpz_invert(x.get(), x.get(), modulus.get());
    mpz_mul_ui(x.get(), x.get(), static_cast<unsigned long>(c));
    mpz_mod(x.get(), x.get(), modulus.get());
    ASSERT_EQ(solve_congruence(a, b, c), static_cast<int32_t>(mpz_get_ui(x.get()))) << a << " " << b << " " << c;
  };
  for (int32_t b : {3, 11, 13, 97, 251}) {
    for (int32_t a = 1; a < b; ++a) {
      for (int32_t c = 0; c < b; ++c) expect_solution(a, b, c);
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const int32_t b = primes[random() % primes.size()];
    expect_solution(static_cast<int32_t>(1 + random() % (b - 1)), b, static_cast<int32_t>(random() % b));
  }
}

// Exponents below the largest table prime, one that is itself a table
// prime, and those that have primes of the form 2kp + 1 among the table.
TEST_F(CpuSieve, ChoosesTheReferenceSievePrimes) {
  for (uint32_t exp : {100043u, 100069u, 1000003u, 1375207u, 66362159u}) {
    for (int32_t count : {SIEVE_PRIMES_MIN, 25000, SIEVE_PRIMES_MAX}) {
      sieve_init_class(exp, count, 1);
      const std::vector<int32_t> chosen(sieve_class_primes(), sieve_class_primes() + count);
      EXPECT_EQ(chosen, reference_sieve_primes(exp, count)) << exp << " " << count;
    }
  }
}

TEST_F(CpuSieve, NeverSievesWithTheExponentOrItsPossibleFactors) {
  for (uint32_t exp : {100043u, 100069u, 1000003u}) {
    sieve_init_class(exp, SIEVE_PRIMES_MAX, 1);
    const int32_t* primes = sieve_class_primes();
    for (int i = 0; i < SIEVE_PRIMES_MAX; ++i) {
      EXPECT_NE(static_cast<uint32_t>(primes[i]), exp);
      if (uint64_t(primes[i]) % (2 * uint64_t{exp}) == 1) {
        EXPECT_FALSE(reference_factor_residue(primes[i])) << primes[i];
      }
    }
    // At the maximum the selection reads into the spare primes.
    EXPECT_GT(primes[SIEVE_PRIMES_MAX - 1], sieve_prime_table()[SIEVE_PRIMES_MAX - 1]) << exp;
  }
}

// k_init[i] is the first bit whose q the prime divides, counted from bit 0
// of the next block to be sieved: before the first block and after each one.
// The template primes keep theirs, since SIEVE_SIZE is a multiple of each.
TEST_F(CpuSieve, FirstBitsAreTheFirstMultiplesOfTheNextBlock) {
  const uint32_t exp = 66362159;
  const uint64_t k_start = 8888888888ull * NUM_CLASSES + 17;
  const int32_t count = 30000;
  const int template_end = SIEVE_FIRST_PRIME_INDEX + SIEVE_TEMPLATE_PRIMES;
  auto expect_first_bits = [&](uint64_t blocks_sieved) {
    const int32_t* primes = sieve_class_primes();
    const int32_t* k_init = sieve_class_k_init();
    for (int i = SIEVE_FIRST_PRIME_INDEX; i < count; ++i) {
      const uint64_t blocks = i < template_end ? 0 : blocks_sieved;
      ASSERT_EQ(static_cast<uint32_t>(k_init[i]),
                reference_first_bit(exp, k_start + uint64_t{NUM_CLASSES} * SIEVE_SIZE * blocks, primes[i]))
          << "prime index " << i << " after " << blocks_sieved << " blocks";
    }
  };

  sieve_init_class(exp, count, k_start);
  expect_first_bits(0);
  std::vector<uint32_t> table(1000);
  uint64_t next_bit = 0, blocks_seen = 0;
  while (blocks_seen < 4) {
    sieve_candidates(static_cast<int32_t>(table.size()), table.data(), count);
    next_bit += uint64_t{table.back()} + 1;
    const uint64_t blocks = (next_bit - 1) / SIEVE_SIZE + 1;  // those holding the bits listed so far
    if (blocks != blocks_seen) expect_first_bits(blocks);
    blocks_seen = blocks;
  }
}

struct class_case {
  std::string name;
  uint32_t exp;
  uint64_t k_start;
  int32_t sieve_primes;
  std::vector<int32_t> sizes;  // table sizes of the successive calls, cycled
};

void PrintTo(const class_case& c, std::ostream* os) { *os << c.name; }

// Three blocks and a part of the fourth.
constexpr uint32_t COMPARED_BITS = 3 * SIEVE_SIZE + 12345;

class CandidateLists : public CpuSieve, public ::testing::WithParamInterface<class_case> {};

TEST_P(CandidateLists, EqualTheReferenceSieve) {
  const class_case& c = GetParam();
  sieve_init_class(c.exp, c.sieve_primes, c.k_start);
  const std::vector<uint32_t> drawn = drawn_bits(c.sizes, c.sieve_primes, COMPARED_BITS);
  const std::vector<uint32_t> reference =
      reference_survivors(c.exp, c.k_start, reference_sieve_primes(c.exp, c.sieve_primes), COMPARED_BITS);
  ASSERT_EQ(drawn.size(), reference.size());
  EXPECT_EQ(drawn, reference);
}

std::vector<class_case> class_cases() {
  const std::vector<std::vector<int32_t>> patterns = {
      {1}, {1, 2, 31, 32, 33, 34, 35, 100, 7}, {4096}, {120000}, {65536, 1, 3, 33}};
  const std::vector<int32_t> sieve_primes = {SIEVE_PRIMES_MIN, 25000, SIEVE_PRIMES_MAX};
  std::vector<class_case> cases = {
      {"p100043_k1_one_by_one", 100043, 1, 25000, {1}},
      {"p66362159_class_0_mixed", 66362159, 1ull << 40, SIEVE_PRIMES_MIN, patterns[1]},
  };
  std::mt19937_64 random(13);
  for (int i = 0; i < 15; ++i) {
    mpz exp(static_cast<unsigned long>(100000 + random() % 4294000000ull));
    mpz_nextprime(exp.get(), exp.get());
    const uint64_t k_min = (random() >> 6) / NUM_CLASSES * NUM_CLASSES;
    const uint64_t k_start = k_min + random() % NUM_CLASSES;
    const size_t pattern = i % patterns.size();
    const int32_t primes = sieve_primes[i % sieve_primes.size()];
    cases.push_back({"random" + std::to_string(i) + "_sp" + std::to_string(primes) + "_pattern" + std::to_string(pattern),
                     static_cast<uint32_t>(mpz_get_ui(exp.get())), k_start, primes, patterns[pattern]});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Classes, CandidateLists, ::testing::ValuesIn(class_cases()),
                         [](const auto& info) { return info.param.name; });

// The first call after sieve_init_class counts from bit 0 of block 0. For
// 100043 the class of k = 1 starts with q = 200087, a factor of 2^100043-1:
// listed at offset 0 in the Mersenne builds, sieved away in the Wagstaff
// builds, where 200087 = 7 (mod 8) cannot be a factor.
TEST_F(CpuSieve, FirstCallCountsFromBitZero) {
  sieve_init_class(100043, 25000, 1);
  uint32_t first = 0;
  sieve_candidates(1, &first, 25000);
  const std::vector<uint32_t> reference =
      reference_survivors(100043, 1, reference_sieve_primes(100043, 25000), 1000);
  EXPECT_EQ(first, reference.front());
  EXPECT_EQ(first == 0, reference_factor_residue(200087));
}

// Every factor q = 2kp + 1 of the number below the largest sieve prime is a
// candidate of its class at SievePrimes' maximum, whatever q is mod 8.
class SmallFactors : public CpuSieve, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SmallFactors, StayCandidatesOfTheirClass) {
  const uint32_t exp = GetParam();
  sieve_init_class(exp, SIEVE_PRIMES_MAX, 1);
  const uint64_t largest_prime = static_cast<uint64_t>(sieve_class_primes()[SIEVE_PRIMES_MAX - 1]);
  int factors = 0;
  for (uint64_t k = 1; 2 * k * exp + 1 < largest_prime; ++k) {
    const mpz q = candidate_of(mpz_from_u64(k), exp);
    if (!divides_number(exp, q)) continue;
    ++factors;
    const uint64_t k_start = k % NUM_CLASSES;
    const uint32_t bit = static_cast<uint32_t>(k / NUM_CLASSES);
    sieve_init_class(exp, SIEVE_PRIMES_MAX, k_start);
    const std::vector<uint32_t> drawn = drawn_bits({4096}, SIEVE_PRIMES_MAX, bit + 1);
    EXPECT_TRUE(!drawn.empty() && drawn.back() == bit) << "q = " << q.str() << " = " << mpz_fdiv_ui(q.get(), 8)
                                                       << " (mod 8) sieved away";
  }
  EXPECT_GT(factors, 0) << "the exponent was chosen for a factor below " << largest_prime;
}

#ifdef WAGSTAFF
// Exponents whose numbers have a factor below 2750479 that is 3 (mod 8).
const uint32_t small_factor_exponents[] = {100069, 100361, 100493, 100523, 100907, 100913};
#else
const uint32_t small_factor_exponents[] = {100019, 100043, 100153, 100237, 100357, 100393};
#endif

INSTANTIATE_TEST_SUITE_P(Exponents, SmallFactors, ::testing::ValuesIn(small_factor_exponents),
                         [](const auto& info) { return NUMBER_PREFIX + std::to_string(info.param); });

// Exponent 7 would skip every twelfth prime, more than the spare entries.
TEST(CpuSieveDeathTest, ExhaustedPrimeTableEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        sieve_init();
        sieve_init_class(7, SIEVE_PRIMES_MAX, 1);
      },
      ::testing::ExitedWithCode(1), "ERROR: SIEVE_PRIMES_EXTRA is too small, contact the author!");
}

}  // namespace
