// The GPU sieve's per-exponent and per-pass kernels. CalcModularInverses
// stores, per sieve prime p, the inverse of 2 * NUM_CLASSES * exponent mod p
// (extended Euclid); CalcBitToClear turns it into the bit c of the pass with
// p | 2 * (k_base + c * NUM_CLASSES) * exponent + 1 and stores c beside the
// prime in pinfo. Block 0 handles the small primes, block b >= 1 row b - 1.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "gpusieve/layout.h"

// a^-1 mod p in [0, p) for gcd(a, p) = 1; 0 for a = 0.
VK_DEVICE uint32_t gs_inverse_mod(uint32_t a, uint32_t p) {
  uint32_t r0 = p, r1 = a;
  int32_t s0 = 0, s1 = 1;  // r_i = s_i * a mod p; |s_i| <= p
  while (r1 != 0) {
    const uint32_t q = r0 / r1;
    const uint32_t r2 = r0 - q * r1;
    const int32_t s2 = s0 - static_cast<int32_t>(q) * s1;
    r0 = r1;
    r1 = r2;
    s0 = s1;
    s1 = s2;
  }
  if (a == 0) return 0;
  return static_cast<uint32_t>(s0 < 0 ? s0 + static_cast<int32_t>(p) : s0);
}

// Prime index that thread t of block b handles (rows: column t of row b - 1).
VK_DEVICE uint32_t gs_prime_index(const int* calc_info, uint32_t block, uint32_t t) {
  const uint32_t row = block - 1;
  return static_cast<uint32_t>(calc_info[RI_ROW_FIRST_PRIME + row]) +
         t * static_cast<uint32_t>(calc_info[RI_ROW_GROUP_SIZE + row]);
}

VK_DEVICE bool gs_is_small_sieve_prime(uint32_t index) {
  return index >= GS_FIRST_SIEVE_PRIME && index < GS_ROW_PRIMES_START;
}

VK_KERNEL(CalcModularInverses, unsigned exponent, int* calc_info) {
  const uint32_t block = VK_BLOCK_IDX;
  // Euclid's step count depends on the prime, so this loop stays scalar on
  // the host; it runs once per exponent.
  VK_THREADS_SCALAR(t) {
    // Rows hold the primes in index order here; the layout plays no part.
    const uint32_t index = block == 0 ? t : GS_ROW_PRIMES_START + GS_ROW_PRIMES * (block - 1) + t;
    if (block != 0 || gs_is_small_sieve_prime(index)) {
      int* entry = calc_info + RI_PRIME_ENTRIES + 2 * index;
      const uint32_t p = static_cast<uint32_t>(entry[0]);
      const uint32_t a = static_cast<uint32_t>((uint64_t{2 * NUM_CLASSES} * exponent) % p);
      entry[1] = static_cast<int>(gs_inverse_mod(a, p));
    }
  }
}

// The bit to clear: the smallest c >= 0 with p | 2 * (K + c * NUM_CLASSES) * exponent + 1.
VK_DEVICE uint32_t gs_bit_to_clear(uint64_t k, uint32_t exponent, uint32_t p, uint32_t inverse) {
  const uint64_t q0 = (2 * (k % p) * exponent + 1) % p;
  return static_cast<uint32_t>(((p - q0) * uint64_t{inverse}) % p);
}

VK_KERNEL(CalcBitToClear, unsigned exponent, int96 k_base, int* calc_info, unsigned char* pinfo_dev) {
  const uint32_t block = VK_BLOCK_IDX;
  const uint64_t k = (uint64_t{k_base.limb1} << 32) | k_base.limb0;
  const int* entries = calc_info + RI_PRIME_ENTRIES;
  if (block == 0) {
    uint16_t* head = reinterpret_cast<uint16_t*>(pinfo_dev);
    VK_THREADS_SCALAR(t) {
      if (gs_is_small_sieve_prime(t)) {
        const uint32_t p = static_cast<uint32_t>(entries[2 * t]);
        head[t] = static_cast<uint16_t>(gs_bit_to_clear(k, exponent, p, static_cast<uint32_t>(entries[2 * t + 1])));
      }
    }
  } else {
    const uint32_t row = block - 1;
    uint32_t* words = reinterpret_cast<uint32_t*>(pinfo_dev + calc_info[RI_ROW_OFFSET + row]);
    const uint32_t mask = static_cast<uint32_t>(calc_info[RI_ROW_MASK + row]);
    VK_THREADS(t) {
      const uint32_t index = gs_prime_index(calc_info, block, t);
      const uint32_t p = static_cast<uint32_t>(entries[2 * index]);
      const uint32_t c = gs_bit_to_clear(k, exponent, p, static_cast<uint32_t>(entries[2 * index + 1]));
      words[t] = (words[t] & mask) + c;
    }
  }
}
