// Thread-level multiword arithmetic on 24-bit words (held in 32-bit words, as
// int72/int144) for the 71-bit kernel: products by columns, subtraction with
// signed borrows, conversions to and from 32-bit words. A top word may carry a
// few bits beyond 24 where noted; 24x26-bit products and their column sums
// stay far below 2^64, so columns need no splitting.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"

inline constexpr uint32_t MASK24 = 0xFFFFFFu;  // 2^24 - 1

VK_HOST_DEVICE int96 int72_to_words(int72 a) {
  return int96{a.limb0 | (a.limb1 << 24), (a.limb1 >> 8) | (a.limb2 << 16), a.limb2 >> 16};
}

// x < 2^72.
VK_HOST_DEVICE int72 words_to_int72(int96 x) {
  return int72{x.limb0 & MASK24, ((x.limb0 >> 24) | (x.limb1 << 8)) & MASK24,
               ((x.limb1 >> 16) | (x.limb2 << 16)) & MASK24};
}

// a * b with 24-bit words (a's top word up to 26 bits), six words; the top
// word takes what is left above 2^120.
VK_HOST_DEVICE int144 mul72(int72 a, int72 b) {
  uint64_t c0 = mw_mul_wide(a.limb0, b.limb0);
  uint64_t c1 = mw_mul_wide(a.limb0, b.limb1) + mw_mul_wide(a.limb1, b.limb0) + (c0 >> 24);
  uint64_t c2 = mw_mul_wide(a.limb0, b.limb2) + mw_mul_wide(a.limb1, b.limb1) + mw_mul_wide(a.limb2, b.limb0) +
                (c1 >> 24);
  uint64_t c3 = mw_mul_wide(a.limb1, b.limb2) + mw_mul_wide(a.limb2, b.limb1) + (c2 >> 24);
  uint64_t c4 = mw_mul_wide(a.limb2, b.limb2) + (c3 >> 24);
  return int144{static_cast<uint32_t>(c0) & MASK24, static_cast<uint32_t>(c1) & MASK24,
                static_cast<uint32_t>(c2) & MASK24, static_cast<uint32_t>(c3) & MASK24,
                static_cast<uint32_t>(c4) & MASK24, static_cast<uint32_t>(c4 >> 24)};
}

// a^2 for 24-bit words.
VK_HOST_DEVICE int144 sqr72(int72 a) {
  uint64_t c0 = mw_mul_wide(a.limb0, a.limb0);
  uint64_t c1 = 2 * mw_mul_wide(a.limb0, a.limb1) + (c0 >> 24);
  uint64_t c2 = 2 * mw_mul_wide(a.limb0, a.limb2) + mw_mul_wide(a.limb1, a.limb1) + (c1 >> 24);
  uint64_t c3 = 2 * mw_mul_wide(a.limb1, a.limb2) + (c2 >> 24);
  uint64_t c4 = mw_mul_wide(a.limb2, a.limb2) + (c3 >> 24);
  return int144{static_cast<uint32_t>(c0) & MASK24, static_cast<uint32_t>(c1) & MASK24,
                static_cast<uint32_t>(c2) & MASK24, static_cast<uint32_t>(c3) & MASK24,
                static_cast<uint32_t>(c4) & MASK24, static_cast<uint32_t>(c4 >> 24)};
}

// a * b mod 2^80 as words of 24, 24 and 32 bits (the top word holds bits 48..79).
VK_HOST_DEVICE int72 mul72_low80(int72 a, int72 b) {
  const uint64_t c0 = mw_mul_wide(a.limb0, b.limb0);
  const uint64_t c1 = mw_mul_wide(a.limb0, b.limb1) + mw_mul_wide(a.limb1, b.limb0) + (c0 >> 24);
  const uint64_t c2 = mw_mul_wide(a.limb0, b.limb2) + mw_mul_wide(a.limb1, b.limb1) +
                      mw_mul_wide(a.limb2, b.limb0) + (c1 >> 24);
  const uint32_t c3_low = a.limb1 * b.limb2 + a.limb2 * b.limb1;  // only its low 8 bits count
  return int72{static_cast<uint32_t>(c0) & MASK24, static_cast<uint32_t>(c1) & MASK24,
               static_cast<uint32_t>(c2) + (c3_low << 24)};
}

// a - b on 24-bit words; the top words are taken mod 2^32 and the difference
// must lie within +-2^31 * 2^48 (negative = 1 when a < b).
VK_HOST_DEVICE int72 sub72(int72 a, int72 b, uint32_t& negative) {
  const int32_t d0 = static_cast<int32_t>(a.limb0) - static_cast<int32_t>(b.limb0);
  const int32_t d1 = static_cast<int32_t>(a.limb1) - static_cast<int32_t>(b.limb1) + (d0 >> 24);
  const uint32_t d2 = a.limb2 - b.limb2 + static_cast<uint32_t>(d1 >> 24);
  negative = d2 >> 31;
  return int72{static_cast<uint32_t>(d0) & MASK24, static_cast<uint32_t>(d1) & MASK24, d2};
}

// r >= q ? r - q : r
VK_HOST_DEVICE int72 csub72(int72 r, int72 q) {
  uint32_t negative;
  const int72 d = sub72(r, q, negative);
  return int72{select32(negative, r.limb0, d.limb0), select32(negative, r.limb1, d.limb1),
               select32(negative, r.limb2, d.limb2)};
}

// 2r, the top word growing by a bit.
VK_HOST_DEVICE int72 double72(int72 r) {
  return int72{(r.limb0 << 1) & MASK24, ((r.limb1 << 1) | (r.limb0 >> 23)) & MASK24,
               (r.limb2 << 1) | (r.limb1 >> 23)};
}
