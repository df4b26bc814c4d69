// Replaces a file whole: the new content goes to a temporary file in the
// target's folder, is flushed to disk and renamed over the target, so that
// a crash or a full disk at any moment leaves the old or the new file.
#pragma once

#include <cstdio>
#include <string>

struct file_replacement {
  std::string target;
  std::string temp_name;  // beside the target
  FILE* temp = nullptr;
};

enum class replace_result { replaced, write_failed, rename_failed };

// The work file's temporary file.
inline constexpr const char* WORKFILE_TEMP_NAME = "__worktodo__.tmp";

// Creates (or truncates) the temporary file temp_base in the target's folder;
// false when it cannot be opened.
bool replacement_open(file_replacement* r, const char* target, const char* temp_base);

// Flushes the temporary file to disk and renames it over the target, which
// keeps its permission bits. write_failed: the temporary file is removed;
// rename_failed: it holds the new content. The target is untouched by both.
replace_result replacement_commit(file_replacement* r);

// Closes the temporary file and leaves it on disk as written so far.
void replacement_keep(file_replacement* r);

// Closes and removes the temporary file.
void replacement_discard(file_replacement* r);
