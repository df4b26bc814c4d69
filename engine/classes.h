// Which residue classes of k can hold factors, and the bound on k that a bit
// level gives. Candidates are q = 2kp + 1; class c of a stage holds the k
// congruent to c modulo NUM_CLASSES.
#pragma once

#include <cstdint>

// 1 when class c (k = k_min + c, k_min a multiple of NUM_CLASSES) can hold a
// factor: q is 1 or 7 mod 8 (1 or 3 mod 8 for Wagstaff numbers) and none of
// 3, 5, 7 (and 11 with MORE_CLASSES) divides q; else 0.
int class_needed(uint32_t exponent, uint64_t k_min, int c);

// The largest k with 2k * exponent + 1 < 2^bits, exactly; 1 when that k is 0
// or does not fit 64 bits (bits above 96, or an exponent too small for bits).
uint64_t calculate_k(uint32_t exponent, int bits);
