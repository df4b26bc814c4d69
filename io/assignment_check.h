// Whether an exponent and a bit range can be trial-factored at all, and the
// primality test it uses.
#pragma once

#include <cstdint>

// 1 when the assignment can be factored; 0 otherwise, after printing the
// reason and an "Ignoring TF" line at verbosity 1 or more.
int32_t valid_assignment(uint32_t exponent, int32_t bit_min, int32_t bit_max, int32_t verbosity);

// 1 when n is prime, 0 otherwise; exact for every 32-bit n.
int32_t is_prime(uint32_t n);
