// Shifts of 96-bit numbers by a count that differs from thread to thread (a
// candidate's normalising shift and its reciprocal's scale, both set by the
// bit length of its q). Where the vector unit shifts each lane by its own
// count (AVX2, AVX-512; the GPU in any case) they are the shifts of
// tf_arith.h. SSE2 shifts all lanes of a vector by one count, and a per-lane
// shift would leave a plain x86-64 build's thread loop scalar, so there they
// are products by 2^c, 32x32-bit multiplies that SSE2 has (on AVX2 the
// products measured 1-2.5% slower for the 75-bit and barrett76 kernels, so
// they are not used there). Counts that are the same in every thread
// (constants, values of the launch) always take the shifts of tf_arith.h.
#pragma once

#include <cstdint>

#include "device/kernel.h"
#include "engine/int_types.h"
#include "engine/tf_arith.h"

#if defined(__CUDA_ARCH__) || defined(__AVX2__)
#define TF_LANE_SHIFT_BY_PRODUCT 0
#else
#define TF_LANE_SHIFT_BY_PRODUCT 1
#endif

#if !defined(__CUDA_ARCH__)
// 2^c for 0 <= c < 32 without a shift by c: a float whose exponent field
// holds c mod 16 is 2^(c mod 16) exactly, and c >= 16 adds a shift by the
// constant 16.
VK_HOST_DEVICE uint32_t lane_pow2(uint32_t c) {
  const uint32_t low = mw_float_to_small_uint(__builtin_bit_cast(float, (127u + (c & 15u)) << 23));
  return select32(c >> 4, low << 16, low);
}

// shl96_to192 as a product: x * 2^(s mod 32), moved up by whole words.
VK_HOST_DEVICE int192 shl96_to192_by_product(int96 x, uint32_t s) {
  return shift_words_up(mul96_by32(x, lane_pow2(s & 31)), s >> 5);
}

// shr96 as a product: for c = s mod 32 > 0 the top three words of
// x * 2^(32-c) are x >> c; for c = 0 the factor is 1 and the low three words
// are x. Then moved down by whole words.
VK_HOST_DEVICE int96 shr96_by_product(int96 x, uint32_t s) {
  const uint32_t c = s & 31;
  const int128w u = mul96_by32(x, lane_pow2((32 - c) & 31));
  const uint32_t whole = c == 0;
  const int96 d{select32(whole, u.limb0, u.limb1), select32(whole, u.limb1, u.limb2),
                select32(whole, u.limb2, u.limb3)};
  return shift_words_down(d, s >> 5);
}
#endif

// x << s into 192 bits, 0 <= s < 96.
VK_HOST_DEVICE int192 lane_shl96_to192(int96 x, uint32_t s) {
#if TF_LANE_SHIFT_BY_PRODUCT
  return shl96_to192_by_product(x, s);
#else
  return shl96_to192(x, s);
#endif
}

// x << s mod 2^96, 0 <= s < 96.
VK_HOST_DEVICE int96 lane_shl96(int96 x, uint32_t s) {
  const int192 w = lane_shl96_to192(x, s);
  return int96{w.limb0, w.limb1, w.limb2};
}

// x >> s, 0 <= s < 96.
VK_HOST_DEVICE int96 lane_shr96(int96 x, uint32_t s) {
#if TF_LANE_SHIFT_BY_PRODUCT
  return shr96_by_product(x, s);
#else
  return shr96(x, s);
#endif
}

// x << s mod 2^96 for 0 <= s <= 32: at most one whole word, so one select
// and a funnel shift per word.
VK_HOST_DEVICE int96 lane_shl96_upto32(int96 x, uint32_t s) {
#if TF_LANE_SHIFT_BY_PRODUCT
  return lane_shl96(x, s);
#else
  const int96 y = select96(s >> 5, int96{0, x.limb0, x.limb1}, x);
  const uint32_t c = s & 31;
  return int96{y.limb0 << c, funnel_left(y.limb1, y.limb0, c), funnel_left(y.limb2, y.limb1, c)};
#endif
}

// x >> s for 0 <= s < 32: a funnel shift per word, no word moves.
VK_HOST_DEVICE int96 lane_shr96_below32(int96 x, uint32_t s) {
#if TF_LANE_SHIFT_BY_PRODUCT
  return lane_shr96(x, s);
#else
  return int96{funnel_right(x.limb1, x.limb0, s), funnel_right(x.limb2, x.limb1, s), x.limb2 >> s};
#endif
}
