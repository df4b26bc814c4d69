// Reads one line of the work file and classifies it: blank, comment, a
// well-formed "Factor=" assignment, or which rule it breaks. A line is read
// up to 100 characters; a longer one has the rest of it swallowed up to the
// next control character and is classified by its first 100 characters.
#include "io/workfile_line.h"

#include <cstdint>
#include <cstring>

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_control(int c) { return (c >= 0 && c < 32) || c == 127; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

const char* skip_white(const char* p) {
  while (is_white(*p)) ++p;
  return p;
}

bool is_comment_marker(const char* p) { return (p[0] == '/' && p[1] == '/') || (p[0] == '\\' && p[1] == '\\'); }

// The keyword in any mix of letter case; no blank may stand before its "=".
bool starts_with_keyword(const char* p) {
  static const char keyword[] = "factor=";
  for (int i = 0; keyword[i] != '\0'; ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != keyword[i]) return false;
  }
  return true;
}

int commas_before_comment(const char* p) {
  int commas = 0;
  for (; *p != '\0' && !is_comment_marker(p); ++p) commas += (*p == ',');
  return commas;
}

enum class number_read { ok, no_digits, out_of_range };

// Reads a 32-bit unsigned decimal as strtoul does in base 10: white space,
// one optional sign (a minus negates modulo 2^32), digits. *end points
// behind the last digit.
number_read read_unsigned(const char* p, uint32_t* value, const char** end) {
  p = skip_white(p);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (!is_digit(*p)) return number_read::no_digits;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; is_digit(*p); ++p) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    if (magnitude > UINT32_MAX) {
      overflow = true;
      magnitude = UINT32_MAX;  // keeps the product in range while the digits run on
    }
  }
  *end = p;
  if (overflow) return number_read::out_of_range;
  *value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude)) : static_cast<uint32_t>(magnitude);
  return number_read::ok;
}

// A bit level: a number up to 255.
line_status read_bit_level(const char* p, int32_t* level, const char** end) {
  uint32_t value = 0;
  const number_read r = read_unsigned(p, &value, end);
  if (r == number_read::no_digits) return LINE_INVALID_FORMAT;
  if (r == number_read::out_of_range || value > 255) return LINE_INVALID_DATA;
  *level = static_cast<int32_t>(value);
  return LINE_OK;
}

// Text behind the next comma, or nullptr when there is none.
const char* behind_next_comma(const char* p) {
  const char* comma = std::strchr(p, ',');
  return comma == nullptr ? nullptr : comma + 1;
}

// Reads up to 100 characters into the line, a CR LF pair counting as one
// line end, and swallows the rest of a longer line.
bool read_text(FILE* file, work_line* line) {
  line->start = std::ftell(file);
  line->length = 0;
  line->too_long = false;
  bool line_end = false;
  int chars = 0;
  while (chars < work_line_chars) {
    const int c = std::getc(file);
    if (c == EOF) break;
    line->text[line->length++] = static_cast<char>(c);
    ++chars;
    if (c == '\n') {
      line_end = true;
      break;
    }
    if (c == '\r') {
      const int next = std::getc(file);
      if (next == '\n') {
        line->text[line->length++] = '\n';
        line_end = true;
        break;
      }
      if (next != EOF) std::ungetc(next, file);
    }
  }
  line->text[line->length] = '\0';
  if (line->length == 0) return false;
  if (chars == work_line_chars && !line_end) {
    line->too_long = true;
    // Swallow up to and including the next control character; a tab ends
    // the swallowing too, and what follows it is read as the next line.
    int c;
    while ((c = std::getc(file)) != EOF && !is_control(c)) {
    }
    if (c == '\r') {
      const int next = std::getc(file);
      if (next != '\n' && next != EOF) std::ungetc(next, file);
    }
  }
  line->end = std::ftell(file);
  return true;
}

// Classifies the text of a line that was read; fills the record as the
// rules say (the key first, the numbers only on success).
line_status classify(work_line* line, assignment* record) {
  const char* text = line->text;
  const char* p = skip_white(text);
  if (*p == '\0') return LINE_BLANK;
  if (is_comment_marker(p)) return LINE_COMMENT;
  if (!starts_with_keyword(p)) return LINE_NOT_FACTOR;

  p = skip_white(p + 7);
  if (*p == '\0') return LINE_INVALID_FORMAT;
  const int commas = commas_before_comment(p);
  if (commas != 2 && commas != 3) return LINE_INVALID_FORMAT;
  if (commas == 3) {
    const char* comma = std::strchr(p, ',');
    const size_t key_length = static_cast<size_t>(comma - p);
    std::memcpy(record->assignment_key, p, key_length);
    record->assignment_key[key_length] = '\0';
    p = comma + 1;
  } else {
    record->assignment_key[0] = '\0';
  }

  p = skip_white(p);
  if (*p == 'M') ++p;
  uint32_t exponent = 0;
  switch (read_unsigned(p, &exponent, &p)) {
    case number_read::no_digits:
      return LINE_INVALID_FORMAT;
    case number_read::out_of_range:
      return LINE_INVALID_DATA;
    case number_read::ok:
      break;
  }
  int32_t bit_min = 0;
  int32_t bit_max = 0;
  if ((p = behind_next_comma(p)) == nullptr) return LINE_INVALID_FORMAT;
  line_status status = read_bit_level(p, &bit_min, &p);
  if (status != LINE_OK) return status;
  if ((p = behind_next_comma(p)) == nullptr) return LINE_INVALID_FORMAT;
  status = read_bit_level(p, &bit_max, &p);
  if (status != LINE_OK) return status;
  if (bit_max <= bit_min) return LINE_INVALID_DATA;

  line->rest = static_cast<size_t>(p - text);
  const char* comment = skip_white(p);
  size_t comment_length = 0;
  while (comment[comment_length] != '\0' && !is_line_end(comment[comment_length])) ++comment_length;
  if (comment_length > 0) {
    std::memcpy(record->comment, comment, comment_length);
    record->comment[comment_length] = '\0';
  }
  record->exponent = exponent;
  record->bit_min = bit_min;
  record->bit_max = bit_max;
  return line->too_long ? LINE_TOO_LONG : LINE_OK;
}

}  // namespace

line_status read_work_line(FILE* file, assignment* record, work_line* line) {
  line->rest = 0;
  if (!read_text(file, line)) return LINE_EOF;
  return classify(line, record);
}

bool copy_work_line(FILE* in, const work_line& line, FILE* out) {
  if (!line.too_long) return std::fwrite(line.text, 1, line.length, out) == line.length;
  if (line.start < 0 || line.end < line.start || std::fseek(in, line.start, SEEK_SET) != 0) return false;
  char block[512];
  long left = line.end - line.start;
  while (left > 0) {
    const size_t want = left < static_cast<long>(sizeof block) ? static_cast<size_t>(left) : sizeof block;
    const size_t got = std::fread(block, 1, want, in);
    if (got == 0 || std::fwrite(block, 1, got, out) != got) return false;
    left -= static_cast<long>(got);
  }
  return true;
}

line_status parse_worktodo_line(FILE* file, assignment* record, char* line_copy, char** rest) {
  work_line line;
  const line_status status = read_work_line(file, record, &line);
  if (status == LINE_EOF) return status;
  if (line_copy != nullptr) {
    std::memcpy(line_copy, line.text, line.length + 1);
    if (rest != nullptr) *rest = line_copy + line.rest;
  }
  return status;
}
