// Checkpoint lines "M66362159 70 71 420 0.21: 121 0 3085CF62": the stage's
// head, the last finished class, the factor count and the CRC of everything
// before the last blank. Reading rebuilds the line from the numbers it finds
// and compares the whole text, so every deviation rejects the file.
#include "io/checkpoint.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/mystuff.h"
#include "io/file_replace.h"

namespace {

// The longest line: prefix, four 10-digit numbers, two 11-character ones, the
// version and the separators stay far below this.
constexpr int line_capacity = 128;
// The reader looks at no more than this many characters.
constexpr int read_limit = 99;

struct file_name {
  char text[32];
};

file_name checkpoint_name(uint32_t exponent) {
  file_name name;
  std::snprintf(name.text, sizeof name.text, "%s%u.ckp", number_prefix, exponent);
  return name;
}

file_name temporary_name(uint32_t exponent) {
  file_name name;
  std::snprintf(name.text, sizeof name.text, "%s%u.ckp.tmp", number_prefix, exponent);
  return name;
}

int write_head(char* line, int capacity, uint32_t exponent, int32_t bit_min, int32_t bit_max) {
  return std::snprintf(line, capacity, "%s%u %d %d %d %s: ", number_prefix, exponent, bit_min, bit_max, NUM_CLASSES,
                       PROGRAM_VERSION);
}

// The whole checkpoint line for this state, checksum included.
void build_line(char* line, uint32_t exponent, int32_t bit_min, int32_t bit_max, int32_t last_class,
                int32_t factors) {
  int length = write_head(line, line_capacity, exponent, bit_min, bit_max);
  length += std::snprintf(line + length, line_capacity - length, "%d %d", last_class, factors);
  std::snprintf(line + length, line_capacity - length, " %08X", checkpoint_checksum(line, length));
}

// Reads a decimal int32 at *cursor (after blanks, as "%d" does) and moves the
// cursor behind it; false when there is none or it does not fit.
bool read_int32(const char** cursor, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(*cursor, &end, 10);
  if (end == *cursor || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  *cursor = end;
  return true;
}

}  // namespace

uint32_t checkpoint_checksum(const char* text, int32_t length) {
  constexpr uint32_t polynomial = 0x04C11DB7u;
  uint32_t crc = 0;
  for (int32_t i = 0; i < length; ++i) {
    const uint32_t byte = static_cast<unsigned char>(text[i]);
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t leaving = crc >> 31;
      const uint32_t input = (byte >> bit) & 1u;
      crc <<= 1;
      if (leaving != input) crc ^= polynomial;
    }
  }
  return crc;
}

void checkpoint_write(uint32_t exponent, int32_t bit_min, int32_t bit_max, int32_t last_class, int32_t factors) {
  char line[line_capacity];
  build_line(line, exponent, bit_min, bit_max, last_class, factors);
  const file_name name = checkpoint_name(exponent);
  const file_name temporary = temporary_name(exponent);
  file_replacement out;
  bool written = replacement_open(&out, name.text, temporary.text);
  if (written && std::fputs(line, out.temp) < 0) {
    replacement_discard(&out);
    written = false;
  }
  if (written && replacement_commit(&out) != replace_result::replaced) {
    std::remove(temporary.text);  // a refused rename leaves it behind
    written = false;
  }
  if (!written) std::printf("WARNING, could not write checkpoint file \"%s\"\n", name.text);
}

int checkpoint_read(uint32_t exponent, int32_t bit_min, int32_t bit_max, int32_t* last_class, int32_t* factors) {
  *last_class = -1;
  *factors = 0;
  const file_name name = checkpoint_name(exponent);
  FILE* file = std::fopen(name.text, "r");
  if (file == nullptr) return 0;
  char contents[read_limit + 1] = {};
  std::fread(contents, 1, read_limit, file);
  std::fclose(file);

  char head[line_capacity];
  const int head_length = write_head(head, sizeof head, exponent, bit_min, bit_max);
  if (std::strncmp(contents, head, head_length) != 0) {
    std::printf("WARNING: ignoring checkpoint file \"%s\": it is not for this stage or this build\n", name.text);
    return 0;
  }
  const char* cursor = contents + head_length;
  int32_t stored_class = -1;
  int32_t stored_factors = -1;
  bool valid = read_int32(&cursor, &stored_class) && read_int32(&cursor, &stored_factors) && stored_class >= 0 &&
               stored_class < NUM_CLASSES && stored_factors >= 0;
  if (valid) {
    char expected[line_capacity];
    build_line(expected, exponent, bit_min, bit_max, stored_class, stored_factors);
    valid = std::strcmp(contents, expected) == 0;
  }
  if (!valid) {
    std::printf("WARNING: ignoring checkpoint file \"%s\": it is damaged or incomplete\n", name.text);
    return 0;
  }
  *last_class = stored_class;
  *factors = stored_factors;
  return 1;
}

void checkpoint_delete(uint32_t exponent) {
  const file_name name = checkpoint_name(exponent);
  if (std::remove(name.text) != 0 && errno != ENOENT) {
    std::printf("WARNING: can't delete the checkpoint file \"%s\"\n", name.text);
  }
}
