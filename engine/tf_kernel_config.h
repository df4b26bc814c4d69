// Compile-time configuration of the trial-factoring kernels: for each kernel
// how its Barrett reduction is set up and how lazily it may keep the running
// residue, with the range of q for which it is exact (its stage limits plus
// the margins: below 2^bit_min by up to 2*NUM_CLASSES*p, above 2^bit_max_stage
// by what a last table or sieve pass runs past k_max, which is a tiny fraction
// of q: at most a few million candidates times the class spacing, below q/2^6
// for every stage that reaches the kernel). Derivations are in tf_barrett.h
// (remainder below 3q when x < 2^(S+96) and q > 2^S, with 2^S/q + x/2^(S+96)
// kept below 1.99 for the truncated high product). That sum never nears 2:
// its first term is near 1 only at the bottom of a range (q near 2^S), its
// second only at the top, and over every range below it stays under 1.6.
#pragma once

// How far the residue r is reduced between squarings (x = r^2, or 2r^2 when
// the exponent bit is set, must stay below 2^(S+96)):
//   0: no correction, r < 3q   (needs 18 q^2 < 2^(S+96))
//   1: one conditional subtraction, r < 2q   (8 q^2 < 2^(S+96))
//   2: two, r < q   (2 q^2 < 2^(S+96))
//   3: two, and the doubling done on r afterwards with a third (q^2 < 2^(S+96))
// Fewer corrections make a faster kernel with a narrower range.
enum tf_reduction_level : int {
  TF_LAZY_3Q = 0,
  TF_LAZY_2Q = 1,
  TF_FULL = 2,
  TF_FULL_SEPARATE_DOUBLING = 3,
};

// Barrett kernels for 2^64 <= q: quotient window S = 63 (q > 2^63 covers the
// margin below 2^64), so x < 2^159.
//   barrett76: level 0, exact for 2^63 < q < 2^77.4 (18 q^2 < 2^159)
//   barrett77: level 1, exact for 2^63 < q < 2^78
//   barrett79: level 3, exact for 2^63 < q < 2^79.5
inline constexpr int TF_BARRETT76_LEVEL = TF_LAZY_3Q;
inline constexpr int TF_BARRETT77_LEVEL = TF_LAZY_2Q;
inline constexpr int TF_BARRETT79_LEVEL = TF_FULL_SEPARATE_DOUBLING;

// One-bit-stage Barrett kernels (bit_min >= 65): S = bit_min - 1, taken from
// bit_max64 = bit_min - 63, so x < 2^(bit_min+95) and q > 2^(bit_min-1).
//   barrett87: level 0, exact for q < 2^((bit_min+90.8)/2): 2^88.4 at bit_min 86
//   barrett88: level 1, exact for q < 2^((bit_min+92)/2): 2^89.5 at bit_min 87
//   barrett92: level 2, exact for q < 2^((bit_min+94)/2): 2^92.5 at bit_min 91
// At the stages each kernel is chosen for (bit_min up to 86, 87, 91) every
// residue between steps stays below 2^94, which the squaring relies on
// (sqr96_below94); so do those of the 76-, 77- and 79-bit kernels and of the
// 75-bit one (r < 4Q < 2^78).
inline constexpr int TF_BARRETT87_LEVEL = TF_LAZY_3Q;
inline constexpr int TF_BARRETT88_LEVEL = TF_LAZY_2Q;
inline constexpr int TF_BARRETT92_LEVEL = TF_FULL;

// The two mul32 kernels take any q (from 2p+1 up), so they reduce modulo
// Q = q * 2^z, q shifted up to a fixed top bit, and bring the result back to q
// at the end ((r * 2^z mod Q) / 2^z = r mod q).
//   75-bit: Q in [2^75, 2^76) and the S = 63 step of barrett76 on Q, with
//           the coarse quotient (two products fewer, short by less than
//           3 + 2^-32) and r < 4Q between steps: x = 2r^2 < 32 Q^2 < 2^157, so
//           2^63/Q + x/2^159 < 0.26 and the remainder stays below 4Q
//           (barrett76 has no such room: its 2^63/q nears 1 at the bottom of
//           its range). b = 2^ln2b starts below 2Q by a shift of mu. The
//           finish takes Barrett's quotient of r * 2^z by Q (the tight one),
//           which is floor(r/q) or one less (r * 2^z < 2^(78+z) <= 2^153),
//           and corrects r - qh*q below 2q once. Exact for every q < 2^76:
//           2^75 and its margins (down to 2p+1; less than q/2^6 above 2^75).
//           Measured at p = 66362159, 70 bits, one core: 1.6% faster than
//           barrett76 (its exact step and this finish alone: 2.7% slower).
//   95-bit: Q in [2^95, 2^96), S = 95, quotient window of 97 bits, remainder
//           below 4Q, fully reduced: exact for every q < 2^96.
inline constexpr int TF_MUL32_75_TOP_BIT = 76;
inline constexpr int TF_MUL32_95_TOP_BIT = 96;

// The 71-bit kernel (24-bit words) reduces modulo Q = q * 2^z in (2^72, 2^73)
// with quotient window S = 72 (three whole words of x, no shifts) and
// mu = floor(2^150/Q), level 0 with the doubling folded into the squaring
// (r < 3Q between steps, 2^72/Q + x/2^150 < 1.63): exact for every q < 2^72,
// all that its three 24-bit words of q hold. Derivation at mul24_rem in
// tf_72bit_core.h.
inline constexpr int TF_MUL24_71_TOP_BIT = 73;
