// The factor lines that end a class: the factors a kernel left in h_RES,
// turned into decimal text.
#pragma once

#include <cstdint>

struct mystuff_t;

// Prints the first RES_MAX_FACTORS of the count factors in h_RES (three
// words each of word_bits bits, 24 or 32, most significant first) and, from
// RES_MAX_FACTORS factors on, the line counting those not shown.
void print_class_factors(mystuff_t* mystuff, uint32_t count, int word_bits);
