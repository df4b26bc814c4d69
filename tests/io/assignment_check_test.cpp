// Tests of the assignment check (each refusal in its order, the k_max limit at
// its edge exponents, the messages) and of the primality test against GMP.
#include "io/assignment_check.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <string>

#include "io/io_test_util.h"

namespace {

#ifdef WAGSTAFF
const std::string prefix = "W";
#else
const std::string prefix = "M";
#endif

struct check_case {
  uint32_t exponent;
  int32_t bit_min;
  int32_t bit_max;
  const char* warning;  // nullptr: accepted
};

std::string ignoring_line(const check_case& c) {
  return "         Ignoring TF " + prefix + std::to_string(c.exponent) + " from 2^" + std::to_string(c.bit_min) +
         " to 2^" + std::to_string(c.bit_max) + "!\n";
}

TEST(ValidAssignment, TestsInOrder) {
  const char* small = "WARNING: exponents < 100000 are not supported!\n";
  const char* composite = "WARNING: exponent is not prime!\n";
  const char* min_low = "WARNING: bit_min < 1 doesn't make sense!\n";
  const char* min_high = "WARNING: bit_min > 94 is not supported!\n";
  const char* min_not_below_max = "WARNING: bit_min >= bit_max doesn't make sense!\n";
  const char* max_high = "WARNING: bit_max > 95 is not supported!\n";
  const char* k_max = "WARNING: k_max > 2^63.9 is not supported!\n";
  const check_case cases[] = {
      {99991, 60, 61, small},  // prime, but too small
      {0, 0, 0, small},
      {100000, 60, 61, composite},
      {100001, 0, 61, composite},  // 11 * 9091; the earlier test decides
      {100003, 60, 61, nullptr},   // the smallest accepted exponent
      {100003, 0, 61, min_low},
      {100003, -5, 61, min_low},
      {100003, 1, 2, nullptr},
      {100003, 95, 96, min_high},
      {100003, 94, 95, k_max},
      {100003, 70, 70, min_not_below_max},
      {100003, 71, 70, min_not_below_max},
      {100003, 94, 96, max_high},
      {100003, 80, 81, nullptr},  // every bit_max up to 81 passes
      {1150806841, 94, 95, k_max},
      {1150806911, 94, 95, nullptr},
      {140477, 81, 82, k_max},
      {140521, 81, 82, nullptr},
      {4294967291u, 94, 95, nullptr},  // the largest 32-bit prime
      {4294967295u, 94, 95, composite},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(ignoring_line(c));
    int32_t result = -1;
    const std::string out = captured_stdout([&] { result = valid_assignment(c.exponent, c.bit_min, c.bit_max, 1); });
    EXPECT_EQ(result, c.warning == nullptr ? 1 : 0);
    EXPECT_EQ(out, c.warning == nullptr ? std::string() : c.warning + ignoring_line(c));

    const std::string quiet = captured_stdout([&] { result = valid_assignment(c.exponent, c.bit_min, c.bit_max, 0); });
    EXPECT_EQ(result, c.warning == nullptr ? 1 : 0);
    EXPECT_EQ(quiet, "");
  }
}

// The k_max edge cases are consecutive primes, so the limit lies between them.
TEST(ValidAssignment, EdgeExponentsAreConsecutivePrimes) {
  const unsigned long pairs[][2] = {{1150806841, 1150806911}, {140477, 140521}};
  for (const auto& pair : pairs) {
    mpz_t p;
    mpz_init_set_ui(p, pair[0]);
    EXPECT_NE(mpz_probab_prime_p(p, 30), 0);
    mpz_nextprime(p, p);
    EXPECT_EQ(mpz_get_ui(p), pair[1]);
    mpz_clear(p);
  }
}

void expect_is_prime_matches_gmp(uint64_t from, uint64_t to) {
  mpz_t n;
  mpz_init(n);
  for (uint64_t i = from; i <= to; i++) {
    mpz_set_ui(n, static_cast<unsigned long>(i));
    const int32_t expected = mpz_probab_prime_p(n, 30) != 0 ? 1 : 0;
    ASSERT_EQ(is_prime(static_cast<uint32_t>(i)), expected) << i;
  }
  mpz_clear(n);
}

TEST(IsPrime, MatchesGmp) {
  expect_is_prime_matches_gmp(0, 300000);
  expect_is_prime_matches_gmp(4294967295u - 300000, 4294967295u);  // the 32-bit top
  expect_is_prime_matches_gmp(65521ull * 65521 - 2000, 65521ull * 65521 + 2000);  // square of the largest 16-bit prime
  expect_is_prime_matches_gmp(65519ull * 65521 - 100, 65519ull * 65521 + 100);
  expect_is_prime_matches_gmp(65536ull * 65536 - 65536 * 3, 65536ull * 65536 - 65536 * 2);
}

}  // namespace
