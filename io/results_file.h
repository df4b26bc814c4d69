// Appending to the results file, which users keep for years: every call writes
// its lines in one piece, flushes them to the disk and, when that fails, says
// so on the console together with the lines that are missing from the file.
#pragma once

#include <cstddef>

// Appends text (whole lines, each ending in "\n") to file_name. On any failure
// to open, write, flush or close it prints an "ERROR: " line naming the file
// and the reason, then the lines not saved, and returns false.
bool append_to_results_file(const char* file_name, const char* text);

// "[<ctime text>]\n" of the current local time: 27 characters and the
// terminator, so size must be at least 28.
void format_timestamp_line(char* text, size_t size);
