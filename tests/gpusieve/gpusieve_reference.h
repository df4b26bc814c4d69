// Independent oracles for the GPU sieve tests: a plain sieve of Eratosthenes
// for the prime list, GMP for the bit to clear of each prime (so a reference
// bit array by plain marking), and GMP's primorial for a divisibility check
// of single candidates that shares nothing with either.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/mystuff.h"
#include "app/params.h"
#include "device/runtime.h"
#include "gpusieve/gpusieve.h"

namespace gstest {

// Primes 2, 3, 5, 7 (and 11 with more classes) are not sieved.
#ifdef MORE_CLASSES
inline constexpr unsigned first_sieve_index = 5;
inline constexpr unsigned last_unsieved_prime = 11;
#else
inline constexpr unsigned first_sieve_index = 4;
inline constexpr unsigned last_unsieved_prime = 7;
#endif

// The first count primes, by a sieve over all numbers below limit.
inline std::vector<uint32_t> first_primes(size_t count) {
  std::vector<uint32_t> primes;
  uint32_t limit = 1024;
  for (;;) {
    std::vector<bool> composite(limit, false);
    primes.clear();
    for (uint32_t n = 2; n < limit && primes.size() < count; ++n) {
      if (composite[n]) continue;
      primes.push_back(n);
      for (uint64_t m = uint64_t{n} * n; m < limit; m += n) composite[m] = true;
    }
    if (primes.size() == count) return primes;
    limit *= 2;
  }
}

struct mpz {
  mpz_t v;
  mpz() { mpz_init(v); }
  ~mpz() { mpz_clear(v); }
  mpz(const mpz&) = delete;
  mpz& operator=(const mpz&) = delete;
};

inline void set_u64(mpz_t z, uint64_t x) {
  mpz_set_ui(z, static_cast<unsigned long>(x >> 32));
  mpz_mul_2exp(z, z, 32);
  mpz_add_ui(z, z, static_cast<unsigned long>(x & 0xFFFFFFFFu));
}

// q = 2 * (k_base + i * NUM_CLASSES) * exponent + 1.
inline void candidate(mpz_t q, uint64_t k_base, uint64_t i, uint32_t exponent) {
  mpz k;
  set_u64(k.v, k_base);
  mpz step;
  set_u64(step.v, i);
  mpz_mul_ui(step.v, step.v, NUM_CLASSES);
  mpz_add(k.v, k.v, step.v);
  mpz_mul_ui(q, k.v, 2ul * exponent);
  mpz_add_ui(q, q, 1);
}

// The smallest i >= 0 with p | q(i), computed with GMP.
inline uint32_t bit_to_clear(uint32_t p, uint64_t k_base, uint32_t exponent) {
  mpz q0, step, pz;
  candidate(q0.v, k_base, 0, exponent);
  mpz_set_ui(step.v, 2ul * NUM_CLASSES * exponent);
  mpz_set_ui(pz.v, p);
  mpz_invert(step.v, step.v, pz.v);
  mpz_neg(q0.v, q0.v);
  mpz_mul(q0.v, q0.v, step.v);
  mpz_mod(q0.v, q0.v, pz.v);
  return static_cast<uint32_t>(mpz_get_ui(q0.v));
}

// survivors[i] = 1 when no sieve prime of primes[first_sieve_index..] divides q(i).
inline std::vector<uint8_t> reference_survivors(const std::vector<uint32_t>& primes, uint64_t k_base,
                                                uint32_t exponent, uint32_t bits) {
  std::vector<uint8_t> survivors(bits, 1);
  for (size_t s = first_sieve_index; s < primes.size(); ++s) {
    const uint32_t p = primes[s];
    for (uint64_t i = bit_to_clear(p, k_base, exponent); i < bits; i += p) survivors[i] = 0;
  }
  return survivors;
}

// Product of all sieve primes up to largest; gcd with it tells whether some
// sieve prime divides a candidate (every candidate exceeds every sieve prime).
struct sieve_primorial {
  mpz product;
  explicit sieve_primorial(uint32_t largest) {
    mpz below;
    mpz_primorial_ui(product.v, largest);
    mpz_primorial_ui(below.v, last_unsieved_prime);
    mpz_divexact(product.v, product.v, below.v);
  }
  bool survives(uint64_t k_base, uint64_t i, uint32_t exponent) const {
    mpz q, r;
    candidate(q.v, k_base, i, exponent);
    mpz_mod(r.v, product.v, q.v);
    mpz_gcd(r.v, r.v, q.v);
    return mpz_cmp_ui(r.v, 1) == 0;
  }
};

inline uint32_t next_prime_above(uint32_t n) {
  mpz z;
  mpz_set_ui(z.v, n);
  mpz_nextprime(z.v, z.v);
  return static_cast<uint32_t>(mpz_get_ui(z.v));
}

// A state record with the GPU sieve set up for the configured prime count;
// frees the device buffers at the end.
struct sieve_setup {
  std::unique_ptr<mystuff_t> stuff = std::make_unique<mystuff_t>();
  sieve_setup(int32_t configured_primes, int32_t sieve_bits, int32_t verbosity = 0) {
    stuff->gpu_sieve_primes = configured_primes;
    stuff->gpu_sieve_size = sieve_bits;
    stuff->gpu_sieve_processing_size = 16384;
    stuff->verbosity = verbosity;
    setup_gpu_sieve(stuff.get());
  }
  ~sieve_setup() {
    dev_free(stuff->d_bitarray);
    dev_free(stuff->d_pinfo);
    dev_free(stuff->d_calc_info);
  }
  sieve_setup(const sieve_setup&) = delete;
  sieve_setup& operator=(const sieve_setup&) = delete;
};

// Bit i of a little-endian bit array.
inline bool bit_of(const std::vector<uint8_t>& bytes, uint64_t i) { return (bytes[i / 8] >> (i % 8)) & 1; }

inline std::vector<uint8_t> download(const void* device, size_t bytes) {
  std::vector<uint8_t> host(bytes);
  dev_memcpy(host.data(), device, bytes, DEV_MEMCPY_DEVICE_TO_HOST);
  return host;
}

}  // namespace gstest
