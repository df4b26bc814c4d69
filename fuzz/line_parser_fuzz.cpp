// Fuzz target: any bytes as a work file, read line by line. Beside the
// sanitizers' checks, every line must keep the reader's promises (the copy
// within its buffer, the rest position inside the copy, the numbers and
// texts of an assignment within their ranges, progress on every call) and,
// where the input has no CR and no zero byte, agree with a second reading
// written with the C library.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/workfile.h"
#include "reference_parser.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return 0;
  const bool comparable = std::memchr(data, '\r', size) == nullptr && std::memchr(data, '\0', size) == nullptr;
  FILE* second = comparable ? fmemopen(const_cast<uint8_t*>(data), size, "r") : nullptr;
  size_t lines = 0;
  for (;;) {
    assignment record;
    std::memset(&record, 0x5a, sizeof record);
    record.assignment_key[0] = record.comment[0] = '\0';
    char copy[WORK_LINE_COPY_SIZE + 8];
    std::memset(copy, 0x5a, sizeof copy);
    char* rest = nullptr;
    const long before = std::ftell(file);
    const line_status status = parse_worktodo_line(file, &record, copy, &rest);
    if (status == LINE_EOF) break;
    require(++lines <= size, "more lines than bytes");
    require(std::ftell(file) > before, "a line without bytes");
    require(status >= LINE_OK && status <= LINE_COMMENT, "status in range");
    require(std::memchr(copy, '\0', WORK_LINE_COPY_SIZE) != nullptr, "copy terminated within its buffer");
    require(copy[WORK_LINE_COPY_SIZE] == 0x5a, "nothing written behind the copy");
    require(rest >= copy && rest <= copy + std::strlen(copy), "rest position inside the copy");
    if (status == LINE_OK || status == LINE_TOO_LONG) {
      require(record.bit_min >= 0 && record.bit_min < record.bit_max && record.bit_max <= 255, "bit levels");
      require(std::strlen(record.assignment_key) <= 100, "key length");
      require(std::strlen(record.comment) <= 100, "comment length");
      require(std::strpbrk(record.comment, "\r\n") == nullptr, "comment cut at its line end");
      require(rest > copy, "rest behind bit_max");
    } else {
      require(rest == copy, "rest at the start");
    }
    if (second == nullptr) continue;
    reference_line expected;
    require(reference_parse(second, &expected), "both readings see a line");
    require(status == expected.status, "same status as the second reading");
    require(static_cast<size_t>(rest - copy) == expected.rest, "same rest position");
    if (status == LINE_OK || status == LINE_TOO_LONG) {
      require(record.exponent == expected.exponent && record.bit_min == expected.bit_min &&
                  record.bit_max == expected.bit_max,
              "same numbers");
      require(std::strcmp(record.assignment_key, expected.key) == 0, "same key");
      require(std::strcmp(record.comment, expected.comment) == 0, "same comment");
    }
  }
  if (second != nullptr) {
    reference_line expected;
    require(!reference_parse(second, &expected), "both readings end together");
    std::fclose(second);
  }
  std::fclose(file);
  return 0;
}
