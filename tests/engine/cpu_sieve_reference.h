// An independent reference for the CPU sieve: odd primes by Eratosthenes, the
// sieve primes of an exponent, and the surviving bits of a class found with
// one byte per bit, each prime's first bit from GMP's modular inverse.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <vector>

#include "app/params.h"
#include "engine/cpu_sieve.h"
#include "tf_gmp_util.h"

// The first count odd primes.
inline std::vector<int32_t> reference_odd_primes(int count) {
  std::vector<int32_t> primes;
  for (int32_t limit = 1 << 16; static_cast<int>(primes.size()) < count; limit *= 2) {
    primes.clear();
    std::vector<bool> composite(static_cast<size_t>(limit) + 1);
    for (int32_t n = 3; n <= limit && static_cast<int>(primes.size()) < count; n += 2) {
      if (composite[n]) continue;
      primes.push_back(n);
      for (int64_t m = int64_t{n} * n; m <= limit; m += 2 * n) composite[m] = true;
    }
  }
  return primes;
}

// Residues mod 8 that the factors of the number take: a prime of this form
// with a = 1 (mod 2p) may be a factor, so it must stay a candidate.
inline bool reference_factor_residue(int32_t a) {
  const int r = a % 8;
#ifdef WAGSTAFF
  return r == 1 || r == 3;
#else
  return r == 1 || r == 7;
#endif
}

inline std::vector<int32_t> reference_sieve_primes(uint32_t exp, int count) {
  static const std::vector<int32_t> odd = reference_odd_primes(PRIME_TABLE_SIZE);
  std::vector<int32_t> chosen;
  for (int32_t a : odd) {
    if (static_cast<int>(chosen.size()) == count) break;
    if (static_cast<uint32_t>(a) == exp) continue;
    if (uint64_t(a) % (2 * uint64_t{exp}) == 1 && reference_factor_residue(a)) continue;
    chosen.push_back(a);
  }
  return chosen;
}

// The first m >= 0 with a | 2*exp*(k_start + NUM_CLASSES*m) + 1, by GMP.
inline uint32_t reference_first_bit(uint32_t exp, uint64_t k_start, int32_t a) {
  mpz q0 = candidate_of(mpz_from_u64(k_start), exp);
  mpz step(2ul * exp), m, modulus(static_cast<unsigned long>(a));
  mpz_mul_ui(step.get(), step.get(), NUM_CLASSES);
  mpz_invert(step.get(), step.get(), modulus.get());
  mpz_neg(q0.get(), q0.get());
  mpz_mul(m.get(), q0.get(), step.get());
  mpz_mod(m.get(), m.get(), modulus.get());
  return static_cast<uint32_t>(mpz_get_ui(m.get()));
}

// The bits m < bits of the class of k_start that none of primes (from index
// SIEVE_FIRST_PRIME_INDEX on) clears.
inline std::vector<uint32_t> reference_survivors(uint32_t exp, uint64_t k_start, const std::vector<int32_t>& primes,
                                                 uint32_t bits) {
  std::vector<char> alive(bits, 1);
  for (size_t i = SIEVE_FIRST_PRIME_INDEX; i < primes.size(); ++i) {
    for (uint64_t m = reference_first_bit(exp, k_start, primes[i]); m < bits; m += primes[i]) alive[m] = 0;
  }
  std::vector<uint32_t> survivors;
  for (uint32_t m = 0; m < bits; ++m) {
    if (alive[m]) survivors.push_back(m);
  }
  return survivors;
}

// Draws tables of the given sizes (cycling) from a class prepared with
// sieve_init_class until a bit at or beyond bits is listed, and returns the
// listed bits below bits, each offset turned into the class's bit number.
inline std::vector<uint32_t> drawn_bits(const std::vector<int32_t>& sizes, int32_t sieve_primes, uint32_t bits) {
  std::vector<uint32_t> drawn;
  uint64_t next_bit = 0;
  for (size_t call = 0; next_bit < bits; ++call) {
    std::vector<uint32_t> table(sizes[call % sizes.size()]);
    sieve_candidates(static_cast<int32_t>(table.size()), table.data(), sieve_primes);
    for (uint32_t t : table) {
      if (next_bit + t < bits) drawn.push_back(static_cast<uint32_t>(next_bit + t));
    }
    next_bit += uint64_t{table.back()} + 1;
  }
  return drawn;
}
