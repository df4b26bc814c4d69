// One line of the work file as read: its bytes exactly as they stand in the
// file, where its first 100 characters end, and how it classifies. Shared by
// the reader and the rewriting functions, which copy kept lines byte for byte.
#pragma once

#include <cstddef>
#include <cstdio>

#include "io/workfile.h"

// A line holds at most 100 characters as read; a CR LF pair counts as one
// line end, so the copy needs room for 99 characters, CR, LF and the zero.
constexpr int work_line_chars = 100;

struct work_line {
  char text[WORK_LINE_COPY_SIZE];  // the first characters as read, zero-terminated
  size_t length;                   // bytes in text (a zero byte may stand among them)
  size_t rest;                     // offset behind bit_max's digits (LINE_OK, LINE_TOO_LONG)
  bool too_long;                   // the line went on behind text; that part was swallowed
  long start;                      // file offset of the line's first byte
  long end;                        // file offset behind its last byte, swallowed part included
};

// Reads and classifies the line at the file's position (see parse_worktodo_line).
line_status read_work_line(FILE* file, assignment* record, work_line* line);

// Writes the line to out exactly as it stands in the file: a too-long line is
// copied from `in` (its swallowed part included), so that nothing is lost and
// it still ends where it ended. False when reading or writing fails.
bool copy_work_line(FILE* in, const work_line& line, FILE* out);
