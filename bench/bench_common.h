// What the kernel benchmarks share: a stage, the timing of passes (the best
// of several rounds, since other load on the machine only slows a round
// down), the first k of a stage, and the GMP baseline on the same candidates.
#pragma once

#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/params.h"

struct stage {
  uint32_t exp;
  int bit_min;
};

inline constexpr double ROUND_SECONDS = 0.1;
inline constexpr int ROUNDS = 5;

// Candidates per second: the best of ROUNDS rounds, each of passes until
// ROUND_SECONDS have gone by.
inline double rate(const std::function<void()>& pass, size_t candidates_per_pass) {
  pass();  // warm-up
  double best = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    size_t done = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    do {
      pass();
      done += candidates_per_pass;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < ROUND_SECONDS);
    best = std::max(best, done / seconds);
  }
  return best;
}

// The first k of class 0 at or above 2^bit_min (as 64-bit k).
inline uint64_t k_start(const stage& s) {
  mpz_t k;
  mpz_init(k);
  mpz_ui_pow_ui(k, 2, s.bit_min);
  mpz_fdiv_q_ui(k, k, 2ul * s.exp);
  uint64_t v = 0;
  mpz_export(&v, nullptr, -1, sizeof v, 0, 0, k);
  mpz_clear(k);
  return v - v % NUM_CLASSES + NUM_CLASSES;
}

// mpz_powm's rate on the candidates k0 + offset * NUM_CLASSES.
inline double gmp_rate(const stage& s, uint64_t k0, const std::vector<uint32_t>& offsets) {
  mpz_t r, two, e, k;
  mpz_inits(r, two, e, k, nullptr);
  mpz_set_ui(two, 2);
  mpz_set_ui(e, s.exp);
  std::vector<mpz_t> qs(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint64_t kv = k0 + static_cast<uint64_t>(offsets[i]) * NUM_CLASSES;
    mpz_init(qs[i]);
    mpz_import(k, 1, -1, sizeof kv, 0, 0, &kv);
    mpz_mul_ui(qs[i], k, 2ul * s.exp);
    mpz_add_ui(qs[i], qs[i], 1);
  }
  unsigned long found = 0;
  const double result = rate(
      [&] {
        for (auto& qi : qs) {
          mpz_powm(r, two, e, qi);
          found += mpz_cmp_ui(r, 1) == 0;
        }
      },
      offsets.size());
  for (auto& qi : qs) mpz_clear(qi);
  mpz_clears(r, two, e, k, nullptr);
  if (found == ~0ul) std::printf("\n");  // keeps the loop's result alive
  return result;
}
