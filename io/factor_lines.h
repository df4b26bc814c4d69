// What trial factoring finds: the factor lines of a class, the result line of
// a stage (console and "results.txt"), the decimal text of a factor and the
// GHz-days estimate of a bit range.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/int_types.h"

struct mystuff_t;

// The line of factor n (0..9) of the current class, or for n >= 10 the line
// counting the class's factors beyond the tenth (text is not read then). In
// normal mode the line is also appended to the results file; when that fails
// the console says so and shows the line.
void print_factor(mystuff_t* mystuff, int32_t n, const char* text);

// Writes "[<ctime text>]\n" for the current local time to the open file.
void print_timestamp(FILE* file);

// Decimal digits of value into text (59 characters hold any 192-bit value).
void int192_to_decimal(char* text, int192 value);

// The line that closes a stage with its factor total, on the console and, in
// normal mode, in the results file as print_factor does.
void print_result_line(mystuff_t* mystuff, int32_t factors);

// GHz-days of searching exponent from 2^bit_min to 2^bit_max.
double calculate_ghz_days(uint32_t exponent, int32_t bit_min, int32_t bit_max);
