// SegSieve: one block sieves one 65536-bit segment of the bit array in shared
// memory. The small primes (11..251) are applied by each thread to its own 8
// words as word patterns; row 0 by eight threads per prime; the other rows one
// prime per thread: rows 1 to 3 by a loop per prime, the rows whose primes
// leave at most a few marks (from row 4 on, and the primes above 2^16, which
// hit a segment at most once) by marks worked out in a vectorised phase and
// set by bare ORs. Marks set bits; the block writes the complement, so a
// survivor reads 1. First bits come from the pass's bit to clear c with a
// 32-bit reciprocal instead of a division.
#pragma once

#include <cstdint>
#include <utility>

#if !defined(__CUDACC__) && defined(__AVX512F__)
#include <immintrin.h>
#endif

#include "device/kernel.h"
#include "gpusieve/layout.h"

// Loops over a thread's own words are unrolled, so that the words stay in
// registers and, on the host, the thread loop around them vectorises.
#if defined(__CUDACC__)
#define GS_UNROLL _Pragma("unroll")
#define GS_UNROLL_2 _Pragma("unroll 2")
#else
#define GS_UNROLL _Pragma("GCC unroll 8")
#define GS_UNROLL_2 _Pragma("GCC unroll 2")
#endif

// ---- arithmetic ----

inline constexpr uint32_t GS_SMALL_PRIMES[GS_ROW_PRIMES_START] = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,
    67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151,
    157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

VK_HOST_DEVICE constexpr uint32_t gs_small_prime(uint32_t index) { return GS_SMALL_PRIMES[index]; }

// A word with bits 0, p, 2p, ... set.
VK_HOST_DEVICE constexpr uint32_t gs_every_pth_bit(uint32_t p) {
  uint32_t word = 0;
  for (uint32_t bit = 0; bit < 32; bit += p) word |= 1u << bit;
  return word;
}

// (c - x) mod p for c < p < 2^24, from q within one of x / p. Each step
// brings a value into range by an unsigned minimum: a value below zero has
// wrapped above 2^31, so the corrected one is then the smaller.
VK_DEVICE uint32_t gs_first_bit_from(uint32_t c, uint32_t p, uint32_t x, uint32_t q) {
  uint32_t r = x - q * p;  // in [-p, 2p)
  r = vk_umin(r, r + p);   // [0, 2p)
  r = vk_umin(r, r - p);   // [0, p)
  const uint32_t f = c - r;  // (-p, p)
  return vk_umin(f, f + p);
}

// (c - x) mod p for c < p < 2^24 and x < 2^27, with recip within 1.5 of
// 2^32 / p (both the rounded-up and the rounded reciprocals of the tables):
// the quotient estimate is off by at most one either way.
VK_DEVICE uint32_t gs_first_bit(uint32_t c, uint32_t p, uint32_t recip, uint32_t x) {
  return gs_first_bit_from(c, p, x, vk_umulhi(x, recip));
}

// The same for x = segment * 2^16 and p > 2^11: segment < 2^11 and recip <
// 2^21, so umulhi(x, recip) = segment * recip >> 16 without overflow, which
// the host vectorises as one 32-bit product instead of two 64-bit ones.
VK_DEVICE uint32_t gs_segment_first_bit(uint32_t c, uint32_t p, uint32_t recip, uint32_t segment) {
#if defined(__CUDA_ARCH__)
  return gs_first_bit(c, p, recip, segment << 16);  // the high product is one instruction here
#else
  return gs_first_bit_from(c, p, segment << 16, (segment * recip) >> 16);
#endif
}

// Sets a bit of the segment; marks of other threads in the same word stay.
VK_DEVICE void gs_mark(uint32_t* locsieve, uint32_t bit) {
#if defined(__CUDA_ARCH__)
  atomicOr(&locsieve[bit >> 5], 1u << (bit & 31));
#else
  locsieve[bit >> 5] |= 1u << (bit & 31);
#endif
}

// Sets a bit if it lies in the segment (bit < 2^31).
VK_DEVICE void gs_mark_inside(uint32_t* locsieve, uint32_t bit) {
#if defined(__CUDA_ARCH__)
  if (bit < GS_SEGMENT_BITS) atomicOr(&locsieve[bit >> 5], 1u << (bit & 31));
#else
  // The mask from the sign of bit - 2^16: a select here becomes a branch.
  const uint32_t inside = static_cast<uint32_t>(static_cast<int32_t>(bit - GS_SEGMENT_BITS) >> 31);
  locsieve[(bit >> 5) & (GS_SEGMENT_WORDS - 1)] |= inside & (1u << (bit & 31));
#endif
}

// Marks first, first + p, ... below the segment's end for a prime p < 2^16
// and first < p, from recip = ceil(2^32 / p): that is floor(2^16 / p) =
// umulhi(2^16, recip) marks (exact: the excess is below 2^-16 < 1/p) or one
// more: a counted loop and a masked last mark, where a loop to the segment's
// end mispredicts its exit about every other prime. Unrolled twice, which
// halves the loop's own instructions.
VK_DEVICE void gs_mark_counted(uint32_t* locsieve, uint32_t first, uint32_t p, uint32_t recip) {
  const uint32_t sure = vk_umulhi(GS_SEGMENT_BITS, recip);
  uint32_t bit = first;
  GS_UNROLL_2
  for (uint32_t i = 0; i < sure; ++i, bit += p) gs_mark(locsieve, bit);
  gs_mark_inside(locsieve, bit);
}

// Marks first, first + stride, ... below the segment's end.
VK_DEVICE void gs_mark_from(uint32_t* locsieve, uint32_t first, uint32_t stride) {
  for (uint32_t bit = first; bit < GS_SEGMENT_BITS; bit += stride) gs_mark(locsieve, bit);
}

// The marks of primes that hit a segment a few times at most are worked out
// in a vectorised phase as bits, below 2^31, that may lie beyond the
// segment; the marking phase sets those inside. Element i of thread t is
// VK_MY(hit_bit[i], t).
template <uint32_t Count>
VK_DEVICE void gs_mark_hits(VK_BLOCK_PARAM, uint32_t* locsieve, VK_PER_THREAD_ARRAY_REF(uint32_t, hit_bit, Count)) {
#if defined(__CUDACC__)
  GS_UNROLL
  for (uint32_t i = 0; i < Count; ++i) gs_mark_inside(locsieve, hit_bit[i]);  // this thread's
#elif defined(__AVX512F__)
  // Most primes of a packed row miss the segment: gather the hits first, so
  // that the marking loop runs over them alone.
  uint32_t hits[Count * THREADS_PER_BLOCK + 16];
  uint32_t n = 0;
  const __m512i end = _mm512_set1_epi32(static_cast<int>(GS_SEGMENT_BITS));
  for (uint32_t i = 0; i < Count; ++i) {
    for (uint32_t t = 0; t < vk_block.block_dim; t += 16) {
      const uint32_t left = vk_block.block_dim - t;
      const __mmask16 live = static_cast<__mmask16>(left >= 16 ? 0xFFFFu : (1u << left) - 1);
      const __m512i bits = _mm512_loadu_si512(hit_bit[i] + t);
      const __mmask16 hit = _mm512_mask_cmplt_epu32_mask(live, bits, end);
      _mm512_storeu_si512(hits + n, _mm512_maskz_compress_epi32(hit, bits));
      n += static_cast<uint32_t>(__builtin_popcount(hit));
    }
  }
  for (uint32_t j = 0; j < n; ++j) gs_mark(locsieve, hits[j]);
#else
  for (uint32_t i = 0; i < Count; ++i) {
    VK_THREADS_SCALAR(t) { gs_mark_inside(locsieve, hit_bit[i][t]); }
  }
#endif
}

// ---- small primes: each thread over its own 8 words ----

// Thread t owns the words t, t + 256, ..., t + 1792 of the segment (so the
// block's stores are consecutive words). The segment's first mark is the same
// for every thread (invariant in the host's thread loop); a thread's own,
// x = 32 t bits on, takes a 21-bit reciprocal: x < 2^13, so
// q = x * ceil(2^21 / P) >> 21 is x / P exactly (the excess stays below
// 2^-8 < 1/P), in 32 bits.
template <uint32_t P>
VK_DEVICE void gs_mark_small_prime(uint32_t (&words)[GS_WORDS_PER_THREAD], uint32_t c, uint32_t segment_first_bit,
                                   uint32_t t) {
  constexpr uint32_t recip = 0xFFFFFFFFu / P + 1;  // ceil(2^32 / p)
  constexpr uint32_t recip21 = (1u << 21) / P + 1;
  constexpr uint32_t pattern = gs_every_pth_bit(P);
  constexpr uint32_t back = (32 * THREADS_PER_BLOCK) % P;  // from one owned word to the next
  const uint32_t in_segment = gs_first_bit(c, P, recip, segment_first_bit);
  const uint32_t x = 32 * t;
  const uint32_t f = in_segment - (x - ((x * recip21) >> 21) * P);
  uint32_t d = vk_umin(f, f + P);  // first mark in the word, < P
  GS_UNROLL
  for (uint32_t w = 0; w < GS_WORDS_PER_THREAD; ++w) {
    if constexpr (P < 32) {
      words[w] |= pattern << d;
    } else {
      words[w] |= (0u - static_cast<uint32_t>(d < 32)) & (1u << (d & 31));
    }
    // (d - back) mod P: when d - back wraps, d - back + P is the smaller.
    const uint32_t less = d - back;
    d = vk_umin(less, less + P);
  }
}

template <size_t... I>
VK_DEVICE void gs_mark_small_primes(uint32_t (&words)[GS_WORDS_PER_THREAD], const uint16_t* head,
                                    uint32_t segment_first_bit, uint32_t t, std::index_sequence<I...>) {
  (gs_mark_small_prime<gs_small_prime(GS_FIRST_SIEVE_PRIME + I)>(words, head[GS_FIRST_SIEVE_PRIME + I],
                                                                 segment_first_bit, t),
   ...);
}

// Initialises the segment with the small primes' marks.
VK_DEVICE void segsieve_small_primes(VK_BLOCK_PARAM, uint32_t* locsieve, const uint16_t* head,
                                     uint32_t segment_first_bit) {
  VK_THREADS(t) {
    uint32_t words[GS_WORDS_PER_THREAD] = {};
    gs_mark_small_primes(words, head, segment_first_bit, t,
                         std::make_index_sequence<GS_ROW_PRIMES_START - GS_FIRST_SIEVE_PRIME>{});
    // Row w of the segment as the base, so the host sees consecutive stores.
    GS_UNROLL
    for (uint32_t w = 0; w < GS_WORDS_PER_THREAD; ++w) (locsieve + THREADS_PER_BLOCK * w)[t] = words[w];
  }
}

// ---- rows of primes below 2^16 and the full row ----

// Row 0 (257..2053): eight threads per prime, 32 primes per round; each thread
// marks every eighth multiple, from the prime's first bit plus its lane times p.
inline constexpr uint32_t GS_ROW0_LANES = 8;
inline constexpr uint32_t GS_ROW0_PRIMES_PER_ROUND = THREADS_PER_BLOCK / GS_ROW0_LANES;

// One round's marks. On the host the lanes of a prime are consecutive
// threads, and their marks together are every p-th bit from lane 0's first:
// one counted loop per prime instead of one loop per lane.
VK_DEVICE void gs_mark_row0_round(VK_BLOCK_PARAM, uint32_t* locsieve, const uint32_t* primes,
                                  VK_PER_THREAD_REF(uint32_t, first)) {
#if defined(__CUDACC__)
  gs_mark_from(locsieve, first, GS_ROW0_LANES * (primes[threadIdx.x / GS_ROW0_LANES] >> 16));
#else
  for (uint32_t j = 0; j < vk_block.block_dim / GS_ROW0_LANES; ++j) {
    gs_mark_counted(locsieve, first[GS_ROW0_LANES * j], primes[j] >> 16, primes[GS_ROW_PRIMES + j]);
  }
#endif
}

VK_DEVICE void segsieve_row0(VK_BLOCK_PARAM, uint32_t* locsieve, const uint32_t* pinfo, uint32_t segment_first_bit) {
  const uint32_t* row = pinfo + gs_row_offset(0) / 4;
  constexpr uint32_t lanes = GS_ROW0_LANES;
  for (uint32_t round = 0; round < GS_ROW_PRIMES / GS_ROW0_PRIMES_PER_ROUND; ++round) {
    const uint32_t* primes = row + GS_ROW0_PRIMES_PER_ROUND * round;
    VK_PER_THREAD(uint32_t, first);
    VK_THREADS(t) {
      const uint32_t word = primes[t / lanes];
      const uint32_t p = word >> 16;
      VK_MY(first, t) = gs_first_bit(word & 0xFFFF, p, primes[GS_ROW_PRIMES + t / lanes], segment_first_bit) + t % lanes * p;
    }
    gs_mark_row0_round(VK_BLOCK, locsieve, primes, first);
  }
}

// A plain row of primes with many marks each, one prime per thread.
VK_DEVICE void segsieve_plain_row(VK_BLOCK_PARAM, uint32_t* locsieve, const uint32_t* pinfo, uint32_t segment,
                                  uint32_t r) {
  const uint32_t* row = pinfo + gs_row_offset(r) / 4;
  VK_PER_THREAD(uint32_t, first);
  VK_THREADS(t) {
    const uint32_t word = row[t];
    VK_MY(first, t) = gs_first_bit(word & 0xFFFF, word >> 16, row[GS_ROW_PRIMES + t], segment * GS_SEGMENT_BITS);
  }
  VK_THREADS_SCALAR(t) { gs_mark_counted(locsieve, VK_MY(first, t), row[t] >> 16, row[GS_ROW_PRIMES + t]); }
}

// A row whose primes leave at most Marks marks in a segment (primes above
// 2^16 / Marks): every mark is worked out in the vectorised phase and set by
// a bare OR, so no loop runs per prime. Wide rows store the bit to clear, the
// reciprocal and the prime whole, plain ones p << 16 | bit and the reciprocal.
template <uint32_t Marks, bool Wide>
VK_DEVICE void segsieve_few_marks_row(VK_BLOCK_PARAM, uint32_t* locsieve, const uint32_t* row,
                                      uint32_t segment) {
  VK_PER_THREAD_ARRAY(uint32_t, hit_bit, Marks);
  VK_THREADS(t) {
    const uint32_t p = Wide ? row[2 * GS_ROW_PRIMES + t] : row[t] >> 16;
    const uint32_t c = Wide ? row[t] : row[t] & 0xFFFF;
    const uint32_t first = gs_segment_first_bit(c, p, row[GS_ROW_PRIMES + t], segment);
    GS_UNROLL
    for (uint32_t i = 0; i < Marks; ++i) VK_MY(hit_bit[i], t) = first + i * p;
  }
  gs_mark_hits<Marks>(VK_BLOCK, locsieve, hit_bit);
}

// The plain rows of few-marks run I below maxp.
template <uint32_t I>
VK_DEVICE void segsieve_few_marks_run(VK_BLOCK_PARAM, uint32_t* locsieve, const uint32_t* pinfo, uint32_t segment,
                                      uint32_t maxp) {
  constexpr uint32_t end = gs_few_marks_run_end(I);
  for (uint32_t r = GS_FEW_MARKS_RUNS[I].first_row; r < end && r < maxp; ++r) {
    segsieve_few_marks_row<GS_FEW_MARKS_RUNS[I].marks, false>(VK_BLOCK, locsieve, pinfo + gs_row_offset(r) / 4, segment);
  }
}

template <size_t... I>
VK_DEVICE void segsieve_few_marks_runs(VK_BLOCK_PARAM, uint32_t* locsieve, const uint32_t* pinfo, uint32_t segment,
                                       uint32_t maxp, std::index_sequence<I...>) {
  (segsieve_few_marks_run<I>(VK_BLOCK, locsieve, pinfo, segment, maxp), ...);
}

// ---- packed groups: primes above 2^16, at most one mark each ----

// The Group::step packed rows of one reference, from `rows` on, each prime
// decoded from its column's reference prime (p = p_ref + 2h, reciprocal =
// the reference's - d); the last of them is the next reference, as the host
// packed them.
template <class Group>
VK_DEVICE void segsieve_packed_rows(VK_BLOCK_PARAM, uint32_t* locsieve, const uint32_t* rows, uint32_t segment,
                                    VK_PER_THREAD_REF(uint32_t, ref_p), VK_PER_THREAD_REF(uint32_t, ref_recip)) {
  constexpr uint32_t low_mask = (1u << Group::shift) - 1;
  VK_PER_THREAD_ARRAY(uint32_t, hit_bit, Group::step);
  VK_THREADS(t) {
    uint32_t p = 0, recip = 0;
    GS_UNROLL
    for (uint32_t i = 0; i < Group::step; ++i) {
      const uint32_t word = rows[GS_ROW_PRIMES * i + t];
      p = VK_MY(ref_p, t) + 2 * ((word >> Group::shift) & GS_H_LIMIT);
      recip = VK_MY(ref_recip, t) - (word >> (Group::shift + 7));
      VK_MY(hit_bit[i], t) = gs_segment_first_bit(word & low_mask, p, recip, segment);
    }
    VK_MY(ref_p, t) = p;
    VK_MY(ref_recip, t) = recip;
  }
  gs_mark_hits<Group::step>(VK_BLOCK, locsieve, hit_bit);
}

// The leader, then the packed rows below maxp (whole references: the row
// counts allowed end a group's packed rows on one).
template <class Group>
VK_DEVICE void segsieve_packed_group(VK_BLOCK_PARAM, uint32_t* locsieve, const uint32_t* pinfo,
                                     uint32_t segment, uint32_t maxp) {
  if (maxp <= Group::leader_row) return;
  VK_PER_THREAD(uint32_t, ref_p);
  VK_PER_THREAD(uint32_t, ref_recip);
  VK_PER_THREAD_ARRAY(uint32_t, hit_bit, 1);

  const uint32_t* leader = pinfo + gs_row_offset(Group::leader_row) / 4;
  VK_THREADS(t) {
    const uint32_t p = leader[2 * GS_ROW_PRIMES + t];
    const uint32_t recip = leader[GS_ROW_PRIMES + t];
    VK_MY(ref_p, t) = p;
    VK_MY(ref_recip, t) = recip;
    VK_MY(hit_bit[0], t) = gs_segment_first_bit(leader[t], p, recip, segment);
  }
  gs_mark_hits<1>(VK_BLOCK, locsieve, hit_bit);

  const uint32_t end = maxp < Group::end_row ? maxp : Group::end_row;
  for (uint32_t r = Group::leader_row + 1; r < end; r += Group::step) {
    segsieve_packed_rows<Group>(VK_BLOCK, locsieve, pinfo + gs_row_offset(r) / 4, segment, ref_p, ref_recip);
  }
}

// ---- the kernel ----

VK_KERNEL(SegSieve, uint32_t* big_bit_array_dev, unsigned char* pinfo_dev, unsigned maxp) {
  VK_SHARED uint32_t locsieve[GS_SEGMENT_WORDS];
  const uint32_t segment = VK_BLOCK_IDX;
  const uint32_t segment_first_bit = segment * GS_SEGMENT_BITS;
  const uint32_t* pinfo = reinterpret_cast<const uint32_t*>(pinfo_dev);

  segsieve_small_primes(VK_BLOCK, locsieve, reinterpret_cast<const uint16_t*>(pinfo_dev), segment_first_bit);
  VK_BARRIER();

  if (maxp > 0) segsieve_row0(VK_BLOCK, locsieve, pinfo, segment_first_bit);
  for (uint32_t r = 1; r < maxp && r < GS_FEW_MARKS_RUNS[0].first_row; ++r) {
    segsieve_plain_row(VK_BLOCK, locsieve, pinfo, segment, r);
  }
  segsieve_few_marks_runs(VK_BLOCK, locsieve, pinfo, segment, maxp, std::make_index_sequence<GS_FEW_MARKS_RUN_COUNT>{});
  if (maxp > GS_FULL_ROW) {  // primes around 2^16: two marks at most
    segsieve_few_marks_row<2, true>(VK_BLOCK, locsieve, pinfo + gs_row_offset(GS_FULL_ROW) / 4, segment);
  }
  segsieve_packed_group<gs_group1>(VK_BLOCK, locsieve, pinfo, segment, maxp);
  segsieve_packed_group<gs_group2>(VK_BLOCK, locsieve, pinfo, segment, maxp);
  segsieve_packed_group<gs_group3>(VK_BLOCK, locsieve, pinfo, segment, maxp);
  VK_BARRIER();

  // Coalesced: thread t writes words t, t + 256, ...; survivors become 1.
  uint32_t* out = big_bit_array_dev + VK_BLOCK_IDX * GS_SEGMENT_WORDS;
  VK_THREADS(t) {
    GS_UNROLL
    for (uint32_t m = 0; m < GS_WORDS_PER_THREAD; ++m) out[t + THREADS_PER_BLOCK * m] = ~locsieve[t + THREADS_PER_BLOCK * m];
  }
}
