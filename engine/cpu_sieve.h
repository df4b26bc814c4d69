// The CPU sieve: for one residue class of k at a time, the offsets m of the
// candidates k = k_start + NUM_CLASSES*m whose q = 2*k*p + 1 no sieve prime
// divides. Blocks of SIEVE_SIZE bits start from a template free of the
// multiples of four small primes; the class drivers draw candidate tables
// from it. All tables are process-wide and used by the main thread only.
#pragma once

#include <cstdint>

#include "app/params.h"

inline constexpr int SIEVE_PRIMES_MAX = 200000;
inline constexpr int SIEVE_PRIMES_MIN = 2000;
// Spare primes beyond SIEVE_PRIMES_MAX for those the selection skips (the
// exponent and primes that may be factors themselves).
inline constexpr int SIEVE_PRIMES_EXTRA = 25;
inline constexpr int PRIME_TABLE_SIZE = SIEVE_PRIMES_MAX + SIEVE_PRIMES_EXTRA;

// The class filter has already dealt with the primes below this index (3, 5,
// 7, and 11 with MORE_CLASSES): within a class q is constant modulo them.
// The next four build the template.
#ifdef MORE_CLASSES
inline constexpr int SIEVE_FIRST_PRIME_INDEX = 4;
#else
inline constexpr int SIEVE_FIRST_PRIME_INDEX = 3;
#endif
inline constexpr int SIEVE_TEMPLATE_PRIMES = 4;

inline constexpr int SIEVE_WORDS = (SIEVE_SIZE - 1) / 32 + 1;

static_assert(SIEVE_SPLIT <= SIEVE_PRIMES_MIN, "every class must have all word-stride primes");
static_assert(SIEVE_SPLIT > SIEVE_FIRST_PRIME_INDEX + SIEVE_TEMPLATE_PRIMES, "the word-stride range starts after the template");

// Builds the fixed tables and allocates the two bitmaps; once at start-up.
void sieve_init();
// Releases the two bitmaps (main's clean-up).
void sieve_free();

// Prepares the class whose bit 0 is k_start: chooses sieve_primes sieve
// primes for exp, their first bits and the template. Ends the process when
// the prime table runs out.
void sieve_init_class(uint32_t exp, int32_t sieve_primes, uint64_t k_start);

// Writes the next n ascending candidate offsets to list, counted from the bit
// after the previous call's last candidate (from bit 0 after
// sieve_init_class), across as many blocks as needed.
void sieve_candidates(int32_t n, uint32_t* list, int32_t sieve_primes);

// The x in [0, b) with a*x = c (mod b), for b prime and 1 <= a < b.
int32_t solve_congruence(int32_t a, int32_t b, int32_t c);

// Whether the selection leaves the prime a out for exponent exp: the exponent
// itself, and a = 1 (mod 2*exp) in the residues mod 8 that factors of the
// number take, since a is then a candidate of its own class.
bool sieve_skips_prime(uint32_t a, uint32_t exp);

// Read-only views of the tables, for tests and benchmarks.
const int32_t* sieve_prime_table();   // PRIME_TABLE_SIZE odd primes from 3
const int32_t* sieve_class_primes();  // the current class's sieve primes
const int32_t* sieve_class_k_init();  // their first bits in the next block
