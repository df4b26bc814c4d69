// The GPU sieve: prime tables built once at start-up, per-exponent modular
// inverses, and per pass a segmented sieve of one class's candidates
// k = k_base + i * NUM_CLASSES into the device bit array (bit i is 1 when no
// sieve prime divides q = 2kp + 1).
#pragma once

#include <cstdint>

#include "app/mystuff.h"

// Rows of 256 sieve primes (beyond the 54 primes up to 251); set by
// setup_gpu_sieve.
extern int32_t gpu_sieve_row_count;

// The exponent whose inverses d_calc_info holds; 0 for none.
extern uint32_t inverses_exponent;

// Fills primes[0..count-1] with the first count primes (count >= 54).
void tiny_soe(int32_t count, uint32_t* primes);

// Adjusts gpu_sieve_primes to an allowed row count, builds and uploads the
// tables, sets gpu_sieve_min_exp and allocates d_bitarray. Ends the process on
// failure.
void setup_gpu_sieve(mystuff_t* mystuff);

// Computes the inverses for mystuff->exponent unless they are already there.
void prepare_gpu_sieve_exponent(mystuff_t* mystuff);

// Stores every sieve prime's bit to clear for the pass starting at k_base,
// then waits for the device.
void launch_gpu_calc_bit_to_clear(mystuff_t* mystuff, uint64_t k_base);

// Sieves min(gpu_sieve_size, n) bits (rounded up to whole 65536-bit segments)
// into d_bitarray, then waits for the device. n >= 1.
void launch_gpu_segment_sieve(mystuff_t* mystuff, uint64_t n);
