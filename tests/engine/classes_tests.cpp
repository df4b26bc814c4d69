// The class filter against the residues of q computed independently and
// against true factors found by GMP; calculate_k against exact big-integer
// division at every bit level. Built for all three class rules.
#include "engine/classes.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/params.h"
#include "tf_gmp_util.h"

namespace {

#ifdef MORE_CLASSES
const uint32_t small_primes[] = {3, 5, 7, 11};
#else
const uint32_t small_primes[] = {3, 5, 7};
#endif

// Whether q = 2kp + 1 may be a factor by its residues alone.
bool q_admissible(uint32_t exponent, uint64_t k) {
  const unsigned __int128 q = static_cast<unsigned __int128>(2) * k * exponent + 1;
  const unsigned mod8 = static_cast<unsigned>(q % 8);
#ifdef WAGSTAFF
  if (mod8 != 1 && mod8 != 3) return false;
#else
  if (mod8 != 1 && mod8 != 7) return false;
#endif
  for (uint32_t m : small_primes) {
    if (q % m == 0) return false;
  }
  return true;
}

const uint32_t prime_exponents[] = {13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97,
                                    101, 103, 100003, 66362159, 332192831, 4294967291u};

TEST(ClassNeeded, PrimeExponentsPassExactlyTheTestedCount) {
  for (uint32_t p : prime_exponents) {
    int passed = 0;
    for (int c = 0; c < NUM_CLASSES; ++c) passed += class_needed(p, 0, c);
    EXPECT_EQ(passed, NUM_CLASSES_TESTED) << "p = " << p;
  }
}

TEST(ClassNeeded, AgreesWithTheResiduesOfQ) {
  const uint64_t bases[] = {0, NUM_CLASSES, 1000000ull * NUM_CLASSES, (uint64_t{1} << 62) / NUM_CLASSES * NUM_CLASSES};
  for (uint32_t p : prime_exponents) {
    for (uint64_t k_min : bases) {
      for (int c = 0; c < NUM_CLASSES; ++c) {
        ASSERT_EQ(class_needed(p, k_min, c), q_admissible(p, k_min + c) ? 1 : 0)
            << "p = " << p << ", k_min = " << k_min << ", class " << c;
      }
    }
  }
}

TEST(ClassNeeded, SameSetForEveryMultipleOfTheClassCount) {
  for (uint32_t p : prime_exponents) {
    for (uint64_t m : {uint64_t{1}, uint64_t{7}, uint64_t{123456789}, uint64_t{1} << 40}) {
      for (int c = 0; c < NUM_CLASSES; ++c) {
        ASSERT_EQ(class_needed(p, m * NUM_CLASSES, c), class_needed(p, 0, c)) << "p = " << p << ", class " << c;
      }
    }
  }
}

// Every prime factor q = 2kp + 1 of the number (k below a bound) lies in a
// class that the filter keeps.
TEST(ClassNeeded, KeepsTheClassOfEveryTrueFactor) {
  int factors = 0;
  for (uint32_t p : {11u, 23u, 29u, 37u, 41u, 43u, 47u, 53u, 59u, 67u, 71u, 73u, 79u, 83u, 97u, 101u, 113u, 131u}) {
    mpz number;
    mpz_ui_pow_ui(number.get(), 2, p);
#ifdef WAGSTAFF
    mpz_add_ui(number.get(), number.get(), 1);
    mpz_divexact_ui(number.get(), number.get(), 3);
#else
    mpz_sub_ui(number.get(), number.get(), 1);
#endif
    for (uint64_t k = 1; k < 200000; ++k) {
      const mpz q = mpz_from_u64(2 * k * p + 1);
      if (!mpz_divisible_p(number.get(), q.get()) || mpz_probab_prime_p(q.get(), 25) == 0) continue;
      ++factors;
      EXPECT_EQ(class_needed(p, 0, static_cast<int>(k % NUM_CLASSES)), 1) << "q = " << q.str() << " of p = " << p;
    }
  }
  EXPECT_GT(factors, 10);
}

// floor((2^(bits-1) - 1) / p), or 1 where that is 0, needs more than 64 bits
// or bits is above 96.
uint64_t expected_k(uint32_t exponent, int bits) {
  if (bits > 96) return 1;
  mpz quotient;
  mpz_ui_pow_ui(quotient.get(), 2, bits - 1);
  mpz_sub_ui(quotient.get(), quotient.get(), 1);
  mpz_fdiv_q_ui(quotient.get(), quotient.get(), exponent);
  if (mpz_sgn(quotient.get()) == 0 || mpz_sizeinbase(quotient.get(), 2) > 64) return 1;
  uint64_t k = 0;
  mpz_export(&k, nullptr, -1, sizeof k, 0, 0, quotient.get());
  return k;
}

TEST(CalculateK, ExactAtEveryBitLevel) {
  const uint32_t exponents[] = {3, 5, 11, 1000003, 66362159, (1u << 30) - 35, 1u << 30, 2147483647u, 4294967291u};
  for (uint32_t p : exponents) {
    for (int bits = 1; bits <= 100; ++bits) {
      ASSERT_EQ(calculate_k(p, bits), expected_k(p, bits)) << "p = " << p << ", bits = " << bits;
    }
  }
}

struct k_case {
  uint32_t exponent;
  int bits;
  uint64_t k;
};

TEST(CalculateK, EdgeLevels) {
  const k_case cases[] = {
      {66362159, 1, 1},                          // the exact quotient 0 becomes 1
      {66362159, 26, 1},                         // 2^25 - 1 < p
      {66362159, 97, 1},                         // above 96 bits
      {(1u << 30) - 35, 95, 1},                  // needs more than 64 bits
      {66362159, 65, UINT64_MAX / 66362159},     // the two-step division at 65 bits
      {3, 65, UINT64_MAX / 3},
      {66362159, 64, (UINT64_MAX >> 1) / 66362159},
  };
  for (const k_case& c : cases) {
    EXPECT_EQ(calculate_k(c.exponent, c.bits), c.k) << "p = " << c.exponent << ", bits = " << c.bits;
  }
}

// k is also the largest k with 2kp + 1 <= 2^bits: the next k is beyond it.
TEST(CalculateK, BoundsTheCandidates) {
  for (uint32_t p : {100003u, 66362159u, 4294967291u}) {
    for (int bits = 40; bits <= 95; ++bits) {
      const uint64_t k = calculate_k(p, bits);
      if (k == 1) continue;
      mpz q = mpz_from_u64(k), limit;
      mpz_mul_ui(q.get(), q.get(), 2 * static_cast<unsigned long>(p));
      mpz_add_ui(q.get(), q.get(), 1);
      mpz_ui_pow_ui(limit.get(), 2, bits);
      EXPECT_LT(mpz_cmp(q.get(), limit.get()), 0);
      mpz_add_ui(q.get(), q.get(), 2 * static_cast<unsigned long>(p));
      EXPECT_GT(mpz_cmp(q.get(), limit.get()), 0) << "p = " << p << ", bits = " << bits;
    }
  }
}

}  // namespace
