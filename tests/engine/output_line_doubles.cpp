// The doubles of output_line_doubles.h, taken by the linker before the
// library's output lines; a stage's add-file merge does nothing.
#include "output_line_doubles.h"

#include <gmp.h>

#include <cstring>

#include "io/factor_lines.h"
#include "io/progress_line.h"
#include "io/workfile.h"
#include "tf_gmp_util.h"

output_record recorded;

void print_factor(mystuff_t*, int32_t n, const char* text) {
  recorded.factors.push_back({n, n < 10 && text != nullptr ? text : ""});
}

void print_timestamp(FILE*) {}

void int192_to_decimal(char* text, int192 value) { std::strcpy(text, to_mpz(value).str().c_str()); }

void print_result_line(mystuff_t*, int32_t factors) { recorded.result_lines.push_back(factors); }

double calculate_ghz_days(uint32_t, int32_t, int32_t) { return 0.0; }

void print_status_line(mystuff_t*) { ++recorded.status_lines; }

work_status process_add_file(const char*, const char*, int32_t*, int32_t) { return WORK_OK; }
