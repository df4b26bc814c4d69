// What the whole-pass benchmarks share: the fastest of several runs (other
// load on the machine only slows a run down), the first k of a class in
// which q can be a factor, and the machine's load and vector unit that go
// with every figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <string>

#include "app/params.h"

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of the fastest of repeats runs.
template <class F>
double best_time(int repeats, F&& run) {
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// The first k of a class at 2^bit_min in which q can be a factor: q = +-1 mod 8
// and no prime of the class filter dividing q.
inline uint64_t class_start(uint32_t exp, int bit_min) {
  // 2^(bit_min-1) needs 128 bits from bit_min 65 on.
  const uint64_t k_min =
      static_cast<uint64_t>((static_cast<unsigned __int128>(1) << (bit_min - 1)) / exp) / NUM_CLASSES * NUM_CLASSES;
  for (uint64_t k = k_min;; ++k) {
    const uint64_t q_mod = (2 * (k % 27720) * exp + 1) % 27720;  // 27720 = 8 * 9 * 5 * 7 * 11
    if ((q_mod % 8 == 1 || q_mod % 8 == 7) && std::gcd(q_mod, uint64_t{NUM_CLASSES == 420 ? 105 : 1155}) == 1) return k;
  }
}

inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one.empty() ? "unknown" : one + " (1 min), " + five + " (5 min)";
}

inline const char* vector_unit() {
#if defined(__AVX512F__)
  return "AVX-512";
#elif defined(__AVX2__)
  return "AVX2";
#else
  return "SSE2";
#endif
}
