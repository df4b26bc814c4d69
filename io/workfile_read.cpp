// Takes the first valid assignment of the work file: reads it from the first
// line, skips blank and comment lines silently and reports every other line
// it cannot use, with its line number, before going on.
#include <cstdio>

#include "io/assignment_check.h"
#include "io/workfile.h"

namespace {

const char* skip_reason(line_status status) {
  switch (status) {
    case LINE_TOO_LONG:
      return "line is too long\n";
    case LINE_NOT_FACTOR:
      return "doesn't begin with Factor=\n";
    case LINE_INVALID_FORMAT:
      return "invalid format\n";
    default:
      return "invalid data\n";
  }
}

}  // namespace

work_status get_next_assignment(const char* workfile, uint32_t* exponent, int32_t* bit_min, int32_t* bit_max,
                                int32_t verbosity) {
  FILE* file = std::fopen(workfile, "r");
  if (file == nullptr) {
    std::printf("Can't open workfile %s\n", workfile);
    return WORK_OPEN_FAILED;
  }
  uint32_t line_number = 0;
  for (;;) {
    assignment record{};
    char line_copy[WORK_LINE_COPY_SIZE];
    char* rest = nullptr;
    line_status status = parse_worktodo_line(file, &record, line_copy, &rest);
    ++line_number;
    if (status == LINE_EOF) break;
    if (status == LINE_BLANK || status == LINE_COMMENT) continue;
    if (status == LINE_OK) {
      if (valid_assignment(record.exponent, record.bit_min, record.bit_max, verbosity)) {
        std::fclose(file);
        *exponent = record.exponent;
        *bit_min = record.bit_min;
        *bit_max = record.bit_max;
        return WORK_OK;
      }
      status = LINE_INVALID_DATA;
    }
    if (verbosity >= 1) {
      std::printf("WARNING: ignoring line %u in \"%s\"! Reason: %s", line_number, workfile, skip_reason(status));
    }
  }
  std::fclose(file);
  return WORK_NO_VALID_ASSIGNMENT;
}
