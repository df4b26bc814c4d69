// The first count primes by a sieve of Eratosthenes over the odd numbers below
// 40 * count, which holds the count-th prime for every count >= 54.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpusieve/gpusieve.h"

void tiny_soe(int32_t count, uint32_t* primes) {
  const uint32_t limit = 40u * static_cast<uint32_t>(count);
  const uint32_t flag_count = limit / 2;  // flag j stands for 2j + 1
  auto* flags = static_cast<unsigned char*>(std::malloc(flag_count));
  if (flags == nullptr) {
    std::printf("error allocating tiny_soe flags\n");
    std::exit(1);
  }
  std::memset(flags, 1, flag_count);

  primes[0] = 2;
  int32_t found = 1;
  // Every odd prime below 2n sieves (n >= 46 holds the 23 odd primes below 92,
  // fewer than the 54 asked for at least).
  const uint32_t n = static_cast<uint32_t>(std::sqrt(static_cast<double>(limit)));
  uint32_t j = 1;
  for (; j < n; ++j) {
    if (!flags[j]) continue;
    const uint32_t x = 2 * j + 1;
    for (uint32_t m = 3 * j + 1; m < flag_count; m += x) flags[m] = 0;
    primes[found++] = x;
  }
  for (; found < count && j < flag_count; ++j) {
    if (flags[j]) primes[found++] = 2 * j + 1;
  }
  std::free(flags);
}
