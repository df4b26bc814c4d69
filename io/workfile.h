// The work file "worktodo.txt": reading and classifying its lines, taking the
// first valid assignment, clearing a finished one or raising its lower bit
// level, and merging "worktodo.add" into it.
#pragma once

#include <cstdint>
#include <cstdio>

// One parsed "Factor=" line.
struct assignment {
  uint32_t exponent;
  int32_t bit_min;
  int32_t bit_max;
  char assignment_key[101];
  char comment[101];
};

enum line_status : int {
  LINE_OK = 0,
  LINE_EOF = 1,
  LINE_TOO_LONG = 2,
  LINE_NOT_FACTOR = 3,
  LINE_INVALID_FORMAT = 4,
  LINE_INVALID_DATA = 5,
  LINE_BLANK = 6,
  LINE_COMMENT = 7,
};

enum work_status : int {
  WORK_OK = 0,
  WORK_OPEN_FAILED = 1,
  WORK_NO_VALID_ASSIGNMENT = 2,
  WORK_WORKFILE_OPEN_FAILED = 3,
  WORK_TEMPFILE_OPEN_FAILED = 4,
  WORK_ASSIGNMENT_MISSING = 5,
  WORK_REMOVE_RENAME_FAILED = 6,
  WORK_ADDFILE_READ_FAILED = 7,
  WORK_WORKFILE_WRITE_FAILED = 8,
};

// Room for a line copy: 99 characters, a CR LF line end and the zero.
constexpr int WORK_LINE_COPY_SIZE = 102;

// Reads one line (at most 100 characters, a CR LF pair counting as one line
// end) from the file's position and classifies it. line_copy (at least
// WORK_LINE_COPY_SIZE characters) receives the line as read; *rest points
// into it behind bit_max's digits after LINE_OK and LINE_TOO_LONG, else at
// its start; both may be null.
line_status parse_worktodo_line(FILE* file, assignment* record, char* line_copy, char** rest);

// The first valid assignment of the work file; outputs written only on WORK_OK.
work_status get_next_assignment(const char* workfile, uint32_t* exponent, int32_t* bit_min, int32_t* bit_max,
                                int32_t verbosity);

// Removes the first assignment line with these three numbers, with the
// comment lines above it that belong to it (bit_min_new outside (bit_min,
// bit_max)), or raises its lower bit level to bit_min_new. The work file is
// replaced whole through "__worktodo__.tmp" in its folder, or left as it was.
work_status clear_assignment(const char* workfile, uint32_t exponent, int32_t bit_min, int32_t bit_max,
                             int32_t bit_min_new);

// Appends the add file to the work file once it has been seen at two
// consecutive checks (*sightings counts them, 0 or 1 between calls), then
// deletes it. The merged work file replaces the old one whole, so a failure
// at any point leaves the old work file as it was.
work_status process_add_file(const char* workfile, const char* addfile, int32_t* sightings, int32_t verbosity);
