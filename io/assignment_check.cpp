// Assignment checks in a fixed order, the first failure deciding, and trial
// division by odd numbers below 2^16 as the primality test.
#include "io/assignment_check.h"

#include <cmath>
#include <cstdio>

#include "app/mystuff.h"

namespace {

// log2 of the largest k in the range, (bit_max - 1) - log2(exponent), may not
// exceed 63.9. Both constants are single-precision values widened to double,
// which puts the limit slightly below the exact one; the edge exponents of
// the tests depend on exactly these values.
constexpr double ln2_single = static_cast<double>(0.693147182464599609375f);
constexpr double k_max_log2_limit = static_cast<double>(63.9f);

bool k_max_too_big(uint32_t exponent, int32_t bit_max) {
  const double log2_exponent = std::log(static_cast<double>(exponent)) / ln2_single;
  return static_cast<double>(bit_max - 1) - log2_exponent > k_max_log2_limit;
}

// The reason an assignment is refused, or nullptr when it is accepted.
const char* refusal(uint32_t exponent, int32_t bit_min, int32_t bit_max) {
  if (exponent < 100000) return "WARNING: exponents < 100000 are not supported!\n";
  if (!is_prime(exponent)) return "WARNING: exponent is not prime!\n";
  if (bit_min < 1) return "WARNING: bit_min < 1 doesn't make sense!\n";
  if (bit_min > 94) return "WARNING: bit_min > 94 is not supported!\n";
  if (bit_min >= bit_max) return "WARNING: bit_min >= bit_max doesn't make sense!\n";
  if (bit_max > 95) return "WARNING: bit_max > 95 is not supported!\n";
  if (k_max_too_big(exponent, bit_max)) return "WARNING: k_max > 2^63.9 is not supported!\n";
  return nullptr;
}

}  // namespace

int32_t valid_assignment(uint32_t exponent, int32_t bit_min, int32_t bit_max, int32_t verbosity) {
  const char* reason = refusal(exponent, bit_min, bit_max);
  if (reason == nullptr) return 1;
  if (verbosity >= 1) {
    std::fputs(reason, stdout);
    std::printf("         Ignoring TF %s%u from 2^%d to 2^%d!\n", number_prefix, exponent, bit_min, bit_max);
  }
  return 0;
}

int32_t is_prime(uint32_t n) {
  if (n < 2) return 0;
  if (n == 2) return 1;
  if (n % 2 == 0) return 0;
  // A composite n below 2^32 has a factor below 65536; the bound also keeps
  // d * d within 32 bits.
  for (uint32_t d = 3; d < 65536 && d * d <= n; d += 2) {
    if (n % d == 0) return 0;
  }
  return 1;
}
