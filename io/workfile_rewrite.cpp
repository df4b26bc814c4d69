// Rewrites the work file after a stage: removes a finished assignment's line
// together with the comment lines above it that belong to it, or raises its
// lower bit level. Every kept line is copied byte for byte; the new file
// replaces the old one whole or not at all.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/file_replace.h"
#include "io/workfile.h"
#include "io/workfile_line.h"

namespace {

constexpr uint64_t no_line = UINT64_MAX;  // a block start behind every line

struct wanted {
  uint32_t exponent;
  int32_t bit_min;
  int32_t bit_max;
  bool matches(const assignment& a) const {
    return a.exponent == exponent && a.bit_min == bit_min && a.bit_max == bit_max;
  }
};

// First line of the block that goes with the matching assignment: the line
// behind the last assignment line above it; without one, the line behind the
// file's first blank line; without either, the matching line itself.
uint64_t dropped_block_start(FILE* in, const wanted& target) {
  uint64_t block_start = no_line;
  uint64_t number = 0;
  assignment record{};
  work_line line;
  line_status status;
  while ((status = read_work_line(in, &record, &line)) != LINE_EOF) {
    ++number;
    if (status == LINE_OK) {
      if (target.matches(record)) return block_start < number ? block_start : number;
      block_start = number + 1;
    } else if (status == LINE_BLANK && block_start == no_line) {
      block_start = number + 1;
    }
  }
  return block_start;
}

size_t line_end_bytes(const char* text, size_t length) {
  if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n') return 2;
  return length >= 1 && text[length - 1] == '\n' ? 1 : 0;
}

// The matching line in normal form with its raised lower bit level and its
// tail as read. A tail that would push the line past 99 characters (the
// numbers in normal form can be longer than as written) is shortened, so
// that the line is still read as an assignment; its line end stays.
void write_raised_line(FILE* out, const assignment& record, const work_line& line, int32_t bit_min_new) {
  char head[WORK_LINE_COPY_SIZE * 2];
  const char* key = record.assignment_key;
  const int head_length = std::snprintf(head, sizeof head, "Factor=%s%s%u,%d,%d", key, key[0] != '\0' ? "," : "",
                                        record.exponent, bit_min_new, record.bit_max);
  const char* tail = line.text + line.rest;
  const size_t tail_length = line.length - line.rest;
  const size_t end_length = line_end_bytes(tail, tail_length);
  size_t content_length = tail_length - end_length;
  const size_t room = head_length < work_line_chars ? static_cast<size_t>(work_line_chars - 1 - head_length) : 0;
  if (content_length > room) {
    std::printf("WARNING: the comment of %s was shortened to keep the line below %d characters\n", head,
                work_line_chars);
    content_length = room;
  }
  std::fputs(head, out);
  std::fwrite(tail, 1, content_length, out);
  std::fwrite(tail + tail_length - end_length, 1, end_length, out);
}

// A read that failed part way leaves the work file as it is.
work_status read_failure(FILE* in, file_replacement* out, const char* workfile) {
  std::fclose(in);
  std::printf("WARNING: clear_assignment() could not read \"%s\"; it stays as it was\n", workfile);
  replacement_discard(out);
  return WORK_WORKFILE_OPEN_FAILED;
}

}  // namespace

work_status clear_assignment(const char* workfile, uint32_t exponent, int32_t bit_min, int32_t bit_max,
                             int32_t bit_min_new) {
  FILE* in = std::fopen(workfile, "r");
  if (in == nullptr) return WORK_WORKFILE_OPEN_FAILED;
  file_replacement out;
  if (!replacement_open(&out, workfile, WORKFILE_TEMP_NAME)) {
    std::fclose(in);
    return WORK_TEMPFILE_OPEN_FAILED;
  }
  const wanted target{exponent, bit_min, bit_max};
  const bool modify = bit_min < bit_min_new && bit_min_new < bit_max;
  const uint64_t block_start = modify ? no_line : dropped_block_start(in, target);
  // A first pass cut short by a read error would put the block start too
  // early and drop comment lines of other assignments.
  if (std::ferror(in) != 0) return read_failure(in, &out, workfile);

  if (std::fseek(in, 0, SEEK_SET) != 0) {
    std::fclose(in);
    if ((in = std::fopen(workfile, "r")) == nullptr) {
      replacement_keep(&out);
      return WORK_WORKFILE_OPEN_FAILED;
    }
  }
  std::clearerr(in);

  bool matched = false;
  bool copied = true;
  uint64_t number = 0;
  assignment record{};
  work_line line;
  line_status status;
  while (copied && (status = read_work_line(in, &record, &line)) != LINE_EOF) {
    ++number;
    if (status == LINE_OK && !matched && target.matches(record)) {
      matched = true;
      if (modify) write_raised_line(out.temp, record, line, bit_min_new);
      continue;
    }
    if (status != LINE_OK && !matched && number >= block_start) continue;
    copied = copy_work_line(in, line, out.temp);
  }
  // A read that failed part way would cut the work file short: keep it as it is.
  const bool write_failed = !copied && std::ferror(out.temp) != 0;
  const bool read_failed = std::ferror(in) != 0 || (!copied && !write_failed);
  if (read_failed) return read_failure(in, &out, workfile);
  std::fclose(in);
  if (write_failed) {
    replacement_discard(&out);
  } else if (!matched) {
    replacement_keep(&out);
    return WORK_ASSIGNMENT_MISSING;
  } else {
    switch (replacement_commit(&out)) {
      case replace_result::replaced:
        return WORK_OK;
      case replace_result::rename_failed:
        return WORK_REMOVE_RENAME_FAILED;
      case replace_result::write_failed:
        break;
    }
  }
  std::printf("WARNING: clear_assignment() could not write \"%s\"; \"%s\" stays as it was\n", out.temp_name.c_str(),
              workfile);
  return WORK_TEMPFILE_OPEN_FAILED;
}
