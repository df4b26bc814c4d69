// Host side of the GPU sieve's tables: the allowed row counts, the adjusted
// prime count, and packing the primes into pinfo and rowinfo (layout.h).
#pragma once

#include <cstdint>

// Row counts at which SegSieve's steps over the rows end whole.
bool gpu_sieve_rows_allowed(uint32_t rows);

struct gpu_sieve_count {
  int32_t primes;  // 54 + 256 * rows
  int32_t rows;
};

// The configured GPUSievePrimes rounded down to whole rows, then up to the
// next allowed row count.
gpu_sieve_count adjust_gpu_sieve_primes(int32_t configured);

inline constexpr uint32_t gpu_sieve_pinfo_alloc_bytes(int32_t primes) {
  return 12u * static_cast<uint32_t>(primes) > 1024u ? 12u * static_cast<uint32_t>(primes) : 1024u;
}
inline constexpr uint32_t gpu_sieve_rowinfo_bytes(int32_t primes) {
  return 67584u + 8u * static_cast<uint32_t>(primes);
}

struct gpu_sieve_packing {
  uint32_t pinfo_bytes;   // bytes used of pinfo, head included
  uint32_t bad_compress;  // packed values beyond their field, each reported
};

// Writes the rows and their rowinfo entries for primes[0..54 + 256 * rows - 1]
// into pinfo and rowinfo (sized as above) and the prime fields of rowinfo's
// prime entries from the first sieve prime on. Leaves the pinfo head and the
// inverses alone. Prints "Bad compress" for a value that does not fit.
gpu_sieve_packing pack_gpu_sieve_tables(const uint32_t* primes, int32_t rows, uint8_t* pinfo,
                                        uint8_t* rowinfo);
