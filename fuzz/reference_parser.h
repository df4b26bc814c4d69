// A second reading of a work-file line, written straight from the rules with
// the C library (fgets, strncasecmp, strtoul, strstr), for the fuzzer to
// compare the reader against. It knows nothing of CR LF pairs or zero bytes,
// so it is compared only on inputs without them.
#pragma once

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/workfile.h"

struct reference_line {
  line_status status;
  uint32_t exponent;
  int32_t bit_min;
  int32_t bit_max;
  char key[101];
  char comment[101];
  size_t rest;  // offset of the tail behind bit_max
};

namespace reference {

inline const char* skip_space(const char* p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// strtoul in base 10 with unsigned long of 32 bits: a range error above
// 4294967295, a minus sign negating modulo 2^32. 1 ok, 0 no digits, -1 range.
inline int number(const char* p, uint32_t* value, const char** end) {
  p = skip_space(p);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  char* stop = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(p, &stop, 10);
  *end = stop;
  if (errno == ERANGE || v > 4294967295ull) return -1;
  *value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
  return 1;
}

}  // namespace reference

inline bool reference_parse(FILE* file, reference_line* out) {
  char line[101];
  if (std::fgets(line, sizeof line, file) == nullptr) return false;
  bool too_long = false;
  if (std::strlen(line) == 100 && !std::feof(file) && line[99] != '\n') {
    too_long = true;
    int c;
    while ((c = std::getc(file)) != EOF && !(c < 32 || c == 127)) {
    }
  }
  out->rest = 0;
  const char* p = reference::skip_space(line);
  if (*p == '\0') return out->status = LINE_BLANK, true;
  if (std::strncmp(p, "//", 2) == 0 || std::strncmp(p, "\\\\", 2) == 0) return out->status = LINE_COMMENT, true;
  if (strncasecmp(p, "Factor=", 7) != 0) return out->status = LINE_NOT_FACTOR, true;
  p = reference::skip_space(p + 7);
  if (*p == '\0') return out->status = LINE_INVALID_FORMAT, true;
  const char* marker = std::strstr(p, "//");
  const char* backslashes = std::strstr(p, "\\\\");
  if (marker == nullptr || (backslashes != nullptr && backslashes < marker)) marker = backslashes;
  int commas = 0;
  for (const char* q = p; *q != '\0' && q != marker; ++q) commas += *q == ',';
  if (commas != 2 && commas != 3) return out->status = LINE_INVALID_FORMAT, true;
  out->key[0] = '\0';
  if (commas == 3) {
    const char* comma = std::strchr(p, ',');
    std::snprintf(out->key, sizeof out->key, "%.*s", static_cast<int>(comma - p), p);
    p = comma + 1;
  }
  p = reference::skip_space(p);
  if (*p == 'M') ++p;
  uint32_t values[3];
  for (int i = 0; i < 3; i++) {
    if (i > 0) p = std::strchr(p, ',') + 1;
    const int r = reference::number(p, &values[i], &p);
    if (r == 0) return out->status = LINE_INVALID_FORMAT, true;
    if (r < 0 || (i > 0 && values[i] > 255)) return out->status = LINE_INVALID_DATA, true;
  }
  if (values[2] <= values[1]) return out->status = LINE_INVALID_DATA, true;
  out->rest = static_cast<size_t>(p - line);
  const char* comment = reference::skip_space(p);
  std::snprintf(out->comment, sizeof out->comment, "%.*s", static_cast<int>(std::strcspn(comment, "\n")), comment);
  out->exponent = values[0];
  out->bit_min = static_cast<int32_t>(values[1]);
  out->bit_max = static_cast<int32_t>(values[2]);
  out->status = too_long ? LINE_TOO_LONG : LINE_OK;
  return true;
}
