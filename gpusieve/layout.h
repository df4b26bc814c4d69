// Layout of the GPU sieve's tables and bit array, shared by the host code that
// packs the tables and the kernels that read them. The sieve primes come in
// rows of 256 (one per thread of a block): plain rows store p << 16 and a
// reciprocal, the full row and each group leader store p and its reciprocal
// whole, and packed rows store a prime as small differences to a reference
// prime higher up its column, with the low bits free for the bit to clear.
#pragma once

#include <cstdint>

#include "app/params.h"
#include "device/kernel.h"

// ---- prime indices ----

// Primes 2..251 are prime indices 0..53; the rows start with 257.
inline constexpr uint32_t GS_ROW_PRIMES_START = 54;
inline constexpr uint32_t GS_ROW_PRIMES = 256;  // primes per row: one per thread
static_assert(GS_ROW_PRIMES == THREADS_PER_BLOCK, "one row prime per thread");

// 2, 3, 5, 7 (and 11 with MORE_CLASSES) are fixed within a class and never
// sieved; sieving starts at prime index 4 (11) or 5 (13).
#ifdef MORE_CLASSES
inline constexpr uint32_t GS_FIRST_SIEVE_PRIME = 5;
#else
inline constexpr uint32_t GS_FIRST_SIEVE_PRIME = 4;
#endif

// The configuration's bound on GPUSievePrimes keeps the row count at or
// below 4202; rowinfo has room for this many rows.
inline constexpr int32_t GPU_SIEVE_PRIMES_MAX = 1075000;
inline constexpr uint32_t GPU_SIEVE_MAX_ROWS = 4224;

// ---- rowinfo (int32 words) ----

inline constexpr uint32_t RI_ROW_OFFSET = 0;                       // byte offset of the row in pinfo
inline constexpr uint32_t RI_ROW_FIRST_PRIME = GPU_SIEVE_MAX_ROWS;  // prime index of column 0
inline constexpr uint32_t RI_ROW_GROUP_SIZE = 2 * GPU_SIEVE_MAX_ROWS;  // prime-index step between columns
inline constexpr uint32_t RI_ROW_MASK = 3 * GPU_SIEVE_MAX_ROWS;    // bits of array 0 holding prime data
// prime_entry i: prime at word RI_PRIME_ENTRIES + 2i, inverse at + 2i + 1.
inline constexpr uint32_t RI_PRIME_ENTRIES = 4 * GPU_SIEVE_MAX_ROWS;
inline constexpr uint32_t RI_HEADER_BYTES = RI_PRIME_ENTRIES * 4;
static_assert(RI_HEADER_BYTES == 67584, "rowinfo's prime entries start at byte 67584");

// ---- pinfo (bytes) ----

// The head holds the small primes' bits to clear as 16-bit halfwords indexed
// by prime index.
inline constexpr uint32_t PINFO_HEAD_BYTES = 1024;
inline constexpr uint32_t PLAIN_ROW_BYTES = 2048;   // p << 16 | bit, reciprocal
inline constexpr uint32_t WIDE_ROW_BYTES = 3072;    // bit, reciprocal, p
inline constexpr uint32_t PACKED_ROW_BYTES = 1024;  // ((d << 7) + h) << shift | bit
inline constexpr uint32_t PLAIN_ROW_MASK = 0xFFFF0000u;

// Plain rows 0..24 hold primes below 2^16; row 25 (the full row) crosses 2^16.
inline constexpr uint32_t GS_PLAIN_ROWS = 25;
inline constexpr uint32_t GS_FULL_ROW = 25;
inline constexpr uint32_t GS_FULL_ROW_FIRST_PRIME = GS_ROW_PRIMES_START + GS_PLAIN_ROWS * GS_ROW_PRIMES;

// Plain rows whose primes leave few marks in a segment, as runs of rows from
// `first_row` on, each prime at most `marks` times: a prime p leaves at most
// ceil(2^16 / p), so a run's bound is that of its smallest prime (rows 4, 5,
// 6, 8, 10 and 14 start at 8669, 10993, 13417, 18353, 23531 and 34019; the
// table test checks every row). Rows 1 to 3 keep a loop per prime: with up to
// 32, 16 and 11 marks the arrays of marks measured slower than the loop.
struct gs_few_marks_run {
  uint32_t first_row;
  uint32_t marks;
};
inline constexpr gs_few_marks_run GS_FEW_MARKS_RUNS[] = {{4, 8}, {5, 6}, {6, 5}, {8, 4}, {10, 3}, {14, 2}};
inline constexpr uint32_t GS_FEW_MARKS_RUN_COUNT = sizeof(GS_FEW_MARKS_RUNS) / sizeof(GS_FEW_MARKS_RUNS[0]);

// The run after run i starts at this row; the last ends with the plain rows.
VK_HOST_DEVICE constexpr uint32_t gs_few_marks_run_end(uint32_t i) {
  return i + 1 < GS_FEW_MARKS_RUN_COUNT ? GS_FEW_MARKS_RUNS[i + 1].first_row : GS_PLAIN_ROWS;
}

// The three packed groups. A group of G rows holds 256 columns of G
// consecutive primes; its leader row holds each column's first prime whole,
// packed row i its prime i as h = (p - p_ref) / 2 and d = R(p_ref) - R(p),
// where p_ref is the column's prime at position step * floor((i - 1) / step).
// R is floor((2^32 - 1) / x) in the first group (leader: R + 1 = ceil(2^32 / x))
// and floor(2^32 / x - 0.5) in the others. The field widths follow from the
// prime sizes: below 2^18, 2^20 and 2^24 the bit to clear needs 18, 20 and 24
// bits, which leaves 7 bits of d, 5 and 1 above the 7 of h.
struct gs_group1 {
  static constexpr uint32_t leader_row = 26;
  static constexpr uint32_t end_row = 48;
  static constexpr uint32_t first_prime = GS_FULL_ROW_FIRST_PRIME + GS_ROW_PRIMES;  // 6710
  static constexpr uint32_t shift = 18;
  static constexpr uint32_t step = 3;
  static constexpr uint32_t d_limit = 127;
  static constexpr bool rounded_reciprocal = false;
};
struct gs_group2 {
  static constexpr uint32_t leader_row = 48;
  static constexpr uint32_t end_row = 317;
  static constexpr uint32_t first_prime = gs_group1::first_prime + (gs_group1::end_row - gs_group1::leader_row) * GS_ROW_PRIMES;  // 12342
  static constexpr uint32_t shift = 20;
  static constexpr uint32_t step = 4;
  static constexpr uint32_t d_limit = 31;
  static constexpr bool rounded_reciprocal = true;
};
struct gs_group3 {
  static constexpr uint32_t leader_row = 317;
  static constexpr uint32_t end_row = GPU_SIEVE_MAX_ROWS;
  static constexpr uint32_t first_prime = gs_group2::first_prime + (gs_group2::end_row - gs_group2::leader_row) * GS_ROW_PRIMES;  // 81206
  static constexpr uint32_t shift = 24;
  static constexpr uint32_t step = 4;
  static constexpr uint32_t d_limit = 1;
  static constexpr bool rounded_reciprocal = true;
};
inline constexpr uint32_t GS_H_LIMIT = 127;

// Byte offset of row r's data in pinfo. Each group is full before the next
// one starts, so the offsets do not depend on the row count.
VK_HOST_DEVICE constexpr uint32_t gs_row_offset(uint32_t r) {
  constexpr uint32_t full = PINFO_HEAD_BYTES + GS_PLAIN_ROWS * PLAIN_ROW_BYTES;
  constexpr uint32_t lead1 = full + WIDE_ROW_BYTES;
  constexpr uint32_t lead2 = lead1 + WIDE_ROW_BYTES + (gs_group1::end_row - gs_group1::leader_row - 1) * PACKED_ROW_BYTES;
  constexpr uint32_t lead3 = lead2 + WIDE_ROW_BYTES + (gs_group2::end_row - gs_group2::leader_row - 1) * PACKED_ROW_BYTES;
  return r < GS_FULL_ROW                ? PINFO_HEAD_BYTES + r * PLAIN_ROW_BYTES
         : r <= gs_group1::leader_row   ? full + (r - GS_FULL_ROW) * WIDE_ROW_BYTES
         : r < gs_group2::leader_row    ? lead1 + WIDE_ROW_BYTES + (r - gs_group1::leader_row - 1) * PACKED_ROW_BYTES
         : r == gs_group2::leader_row   ? lead2
         : r < gs_group3::leader_row    ? lead2 + WIDE_ROW_BYTES + (r - gs_group2::leader_row - 1) * PACKED_ROW_BYTES
         : r == gs_group3::leader_row   ? lead3
                                        : lead3 + WIDE_ROW_BYTES + (r - gs_group3::leader_row - 1) * PACKED_ROW_BYTES;
}
static_assert(gs_row_offset(322) == 364544, "the default 322 rows use 364544 bytes of pinfo");

// ---- bit array ----

// One SegSieve block sieves a segment of 65536 bits in shared memory; in the
// small primes' step thread t owns its 8 words t, t + 256, ..., t + 1792.
inline constexpr uint32_t GS_SEGMENT_BITS = 65536;
inline constexpr uint32_t GS_SEGMENT_WORDS = GS_SEGMENT_BITS / 32;
inline constexpr uint32_t GS_WORDS_PER_THREAD = GS_SEGMENT_WORDS / THREADS_PER_BLOCK;
static_assert(GS_SEGMENT_WORDS * 4 == 8192, "locsieve is 8192 bytes");
static_assert(GS_WORDS_PER_THREAD == 8, "each thread owns 8 words of the segment");
