// The factor lines of a class, the result line of a stage, the decimal text of
// a factor and the GHz-days estimate. Console lines go to standard output; in
// normal mode each results-file line is composed whole (with its time stamp)
// and appended in one piece.
#include "io/factor_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/mystuff.h"
#include "io/results_file.h"

namespace {

// "UID: <user>/<computer>, " when both IDs are set, else empty. Each ID holds
// at most 49 characters, so 106 characters with the terminator suffice.
constexpr size_t uid_prefix_size = 112;

void compose_uid_prefix(const mystuff_t* mystuff, char* prefix) {
  prefix[0] = '\0';
  if (mystuff->v5_user_id[0] != '\0' && mystuff->computer_id[0] != '\0') {
    std::snprintf(prefix, uid_prefix_size, "UID: %.49s/%.49s, ", mystuff->v5_user_id, mystuff->computer_id);
  }
}

// A time-stamp line (27 characters) and one results line (UID prefix, a
// 58-digit factor or a 200-character result text, the kernel name): 512
// leaves room to spare.
constexpr size_t file_text_size = 512;

// Starts the file text with a time-stamp line when TimeStampInResults is 1.
size_t start_file_text(const mystuff_t* mystuff, char* text, bool stamp) {
  text[0] = '\0';
  if (stamp && mystuff->timestamp_in_results == 1) format_timestamp_line(text, file_text_size);
  return std::strlen(text);
}

bool stage_incomplete(const mystuff_t* mystuff) { return mystuff->stats.class_counter < NUM_CLASSES_TESTED; }

}  // namespace

void print_factor(mystuff_t* mystuff, int32_t n, const char* text) {
  if (mystuff->mode == MODE_SELFTEST_SHORT) return;
  const bool to_file = mystuff->mode == MODE_NORMAL;
  char uid[uid_prefix_size];
  compose_uid_prefix(mystuff, uid);
  char file_text[file_text_size];
  const size_t used = start_file_text(mystuff, file_text, n == 0);

  if (n < RES_MAX_FACTORS) {
    if (mystuff->print_mode == 1 && n == 0) std::printf("\n");
    std::printf("%s%u has a factor: %.58s\n", number_prefix, mystuff->exponent, text);
    const char* mark = mystuff->stop_after_factor == 2 && stage_incomplete(mystuff) ? "*" : "";
    std::snprintf(file_text + used, file_text_size - used, "%s%s%u has a factor: %.58s [TF:%d:%d%s:velkor %s %.31s]\n",
                  uid, number_prefix, mystuff->exponent, text, mystuff->bit_min, mystuff->bit_max_stage, mark,
                  PROGRAM_VERSION, mystuff->stats.kernelname);
  } else {
    std::printf("%s%u: %d additional factors not shown\n", number_prefix, mystuff->exponent, n - RES_MAX_FACTORS);
    std::snprintf(file_text + used, file_text_size - used, "%s%s%u: %d additional factors not shown\n", uid,
                  number_prefix, mystuff->exponent, n - RES_MAX_FACTORS);
  }
  if (to_file) append_to_results_file(mystuff->resultfile, file_text);
}

void print_timestamp(FILE* file) {
  char line[32];
  format_timestamp_line(line, sizeof line);
  std::fputs(line, file);
}

void int192_to_decimal(char* text, int192 value) {
  constexpr int max_digits = 58;  // 2^192 - 1 has 58 decimal digits
  uint32_t words[6] = {value.limb5, value.limb4, value.limb3, value.limb2, value.limb1, value.limb0};
  char digits[max_digits];
  int count = 0;
  auto is_zero = [&words] {
    for (uint32_t w : words) {
      if (w != 0) return false;
    }
    return true;
  };
  while (!is_zero() && count < max_digits) {
    // Divide the whole value by 10, most significant word first.
    uint64_t remainder = 0;
    for (uint32_t& w : words) {
      const uint64_t part = (remainder << 32) | w;
      w = static_cast<uint32_t>(part / 10);
      remainder = part % 10;
    }
    digits[count++] = static_cast<char>('0' + remainder);
  }
  if (count == 0) digits[count++] = '0';
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
}

void print_result_line(mystuff_t* mystuff, int32_t factors) {
  if (mystuff->mode == MODE_SELFTEST_SHORT) return;
  char uid[uid_prefix_size];
  compose_uid_prefix(mystuff, uid);

  // The longest text (ten-digit count and exponent, the longest kernel name)
  // has 110 characters.
  char result[200];
  const char* kernel = mystuff->stats.kernelname;
  if (factors == 0) {
    std::snprintf(result, sizeof result, "no factor for %s%u from 2^%d to 2^%d [velkor %s %.31s]", number_prefix,
                  mystuff->exponent, mystuff->bit_min, mystuff->bit_max_stage, PROGRAM_VERSION, kernel);
  } else {
    // Only an early end by StopAfterFactor 2 leaves a finished stage with
    // fewer than all needed classes started.
    const bool partial = mystuff->mode == MODE_NORMAL && stage_incomplete(mystuff);
    std::snprintf(result, sizeof result, "found %d factor%s for %s%u from 2^%2d to 2^%2d%s [velkor %s %.31s]", factors,
                  factors > 1 ? "s" : "", number_prefix, mystuff->exponent, mystuff->bit_min, mystuff->bit_max_stage,
                  partial ? " (partially tested)" : "", PROGRAM_VERSION, kernel);
  }
  std::printf("%s\n", result);

  if (mystuff->mode == MODE_NORMAL) {
    char file_text[file_text_size];
    const size_t used = start_file_text(mystuff, file_text, true);
    std::snprintf(file_text + used, file_text_size - used, "%s%s\n", uid, result);
    append_to_results_file(mystuff->resultfile, file_text);
  }
}

double calculate_ghz_days(uint32_t exponent, int32_t bit_min, int32_t bit_max) {
  // Level i covers the candidates from 2^(i-1) to 2^i; its cost per
  // candidate has three rates: up to 62 bits, 63 and 64 bits, 65 bits on.
  double sum = 0.0;
  for (int64_t i = int64_t{bit_min} + 1; i <= bit_max; ++i) {
    const double cost = i <= 62 ? 0.01116 : i <= 64 ? 0.017832 : 0.016968;
    sum += std::pow(2.0, static_cast<double>(i - 48)) * cost;
  }
  return (1680.0 / static_cast<double>(exponent)) * sum;
}
