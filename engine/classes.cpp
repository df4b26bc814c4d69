// The class filter works on residues: within a class, q = 2kp + 1 has one
// residue modulo 8, 3, 5, 7 (and 11), so a class whose q is divisible by one
// of those primes, or has the wrong residue modulo 8, holds no factor.
#include "engine/classes.h"

#include "app/params.h"

namespace {

// True when the small prime m divides q = 2kp + 1.
bool divides_q(uint32_t m, uint32_t exponent, uint64_t k) {
  return (2 * (exponent % m) * (k % m)) % m == m - 1;
}

}  // namespace

int class_needed(uint32_t exponent, uint64_t k_min, int c) {
  const uint64_t k = k_min + static_cast<uint64_t>(c);
  // q mod 8 is r + 1; the product may wrap, which keeps its low three bits.
  const uint64_t r = (2 * static_cast<uint64_t>(exponent % 8) * k) % 8;
#ifdef WAGSTAFF
  if (r == 4 || r == 6) return 0;  // q = 5 or 7 mod 8
#else
  if (r == 2 || r == 4) return 0;  // q = 3 or 5 mod 8
#endif
  if (divides_q(3, exponent, k) || divides_q(5, exponent, k) || divides_q(7, exponent, k)) return 0;
#ifdef MORE_CLASSES
  if (divides_q(11, exponent, k)) return 0;
#endif
  return 1;
}

uint64_t calculate_k(uint32_t exponent, int bits) {
  // The quotient needs more than 64 bits.
  if (bits >= 66 && exponent < (uint64_t{1} << (bits - 65))) return 1;
  uint64_t k;
  if (bits <= 64) {
    k = bits >= 1 ? ((uint64_t{1} << (bits - 1)) - 1) / exponent : 0;
  } else if (bits > 96) {
    return 1;
  } else {
    // (2^(bits-1) - 1) / exponent as a long division of its high part
    // 2^(bits-33) - 1 and its low word 2^32 - 1; the check above keeps the
    // first quotient below 2^32.
    const uint64_t high = (uint64_t{1} << (bits - 33)) - 1;
    const uint64_t q1 = high / exponent;
    const uint64_t r1 = high % exponent;
    const uint64_t q2 = ((r1 << 32) | 0xFFFFFFFFu) / exponent;
    k = (q1 << 32) + q2;
  }
  return k == 0 ? 1 : k;
}
