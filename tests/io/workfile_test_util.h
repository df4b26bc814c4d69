// Helpers of the work-file tests: a file's content, every line of a text as
// the reader sees it, and the assignments among them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "io/io_test_util.h"  // read_file
#include "io/workfile.h"

inline bool exists(const std::string& name) { return std::filesystem::exists(name); }

struct parsed_line {
  line_status status;
  assignment record;
  std::string copy;  // the line copy as read
  std::string rest;  // from the rest position to the end of the copy
};

// Parses the text line by line through parse_worktodo_line, up to its end.
inline std::vector<parsed_line> parse_all(const std::string& text) {
  std::vector<parsed_line> lines;
  FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  for (;;) {
    parsed_line line{};
    char copy[WORK_LINE_COPY_SIZE];
    char* rest = nullptr;
    line.status = parse_worktodo_line(file, &line.record, copy, &rest);
    if (line.status == LINE_EOF) break;
    line.copy = copy;
    line.rest = rest;
    lines.push_back(line);
  }
  std::fclose(file);
  return lines;
}

using assignment_numbers = std::tuple<uint32_t, int32_t, int32_t, std::string>;

// Exponent, bit levels and key of every LINE_OK line, in file order.
inline std::vector<assignment_numbers> assignments_in(const std::string& text) {
  std::vector<assignment_numbers> found;
  for (const parsed_line& line : parse_all(text)) {
    if (line.status != LINE_OK) continue;
    found.emplace_back(line.record.exponent, line.record.bit_min, line.record.bit_max, line.record.assignment_key);
  }
  return found;
}
