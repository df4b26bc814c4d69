// Merges "worktodo.add" into the work file once it has been seen at two
// consecutive checks, so that a file still being written is not taken half
// way. The merged content (the work file, a line end if its last line lacks
// one, then the add file unchanged) replaces the work file whole; the add
// file is deleted only after that.
#include <cerrno>
#include <cstdio>

#include "io/file_replace.h"
#include "io/workfile.h"

namespace {

void warn(const char* what, const char* name) {
  std::printf("WARNING: process_add_file() could not %s \"%s\"\n", what, name);
  std::printf("         Disabled worktodo.add feature until restart of velkor!\n");
}

// Copies the rest of `in` to `out` in blocks; *last receives the last byte
// copied (unchanged when there was none). False when a write fell short.
bool copy_blocks(FILE* in, FILE* out, int* last) {
  char block[512];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
    if (std::fwrite(block, 1, got, out) != got) return false;
    *last = static_cast<unsigned char>(block[got - 1]);
  }
  return true;
}

// Writes the merged work file into the replacement and puts it in place.
work_status merge(const char* workfile, const char* addfile, FILE* add) {
  FILE* work = std::fopen(workfile, "r");
  if (work == nullptr && errno != ENOENT) {  // a missing work file is merged into as an empty one
    warn("open", workfile);
    return WORK_WORKFILE_OPEN_FAILED;
  }
  file_replacement out;
  if (!replacement_open(&out, workfile, WORKFILE_TEMP_NAME)) {
    if (work != nullptr) std::fclose(work);
    warn("open", out.temp_name.c_str());
    return WORK_WORKFILE_OPEN_FAILED;
  }
  int last = '\n';
  bool written = true;
  if (work != nullptr) {
    written = copy_blocks(work, out.temp, &last);
    const bool work_read = std::feof(work) != 0 || !written;
    std::fclose(work);
    if (!work_read) {
      replacement_discard(&out);
      warn("read from", workfile);
      return WORK_WORKFILE_OPEN_FAILED;
    }
  }
  if (written && last != '\n') written = std::fputc('\n', out.temp) != EOF;
  if (written) {
    written = copy_blocks(add, out.temp, &last);
    if (written && !std::feof(add)) {
      replacement_discard(&out);
      warn("read from", addfile);
      return WORK_ADDFILE_READ_FAILED;
    }
  }
  if (!written) {
    replacement_discard(&out);
    warn("write to", workfile);
    return WORK_WORKFILE_WRITE_FAILED;
  }
  if (replacement_commit(&out) != replace_result::replaced) {
    std::remove(out.temp_name.c_str());
    warn("write to", workfile);
    return WORK_WORKFILE_WRITE_FAILED;
  }
  return WORK_OK;
}

}  // namespace

work_status process_add_file(const char* workfile, const char* addfile, int32_t* sightings, int32_t verbosity) {
  if (verbosity >= 2) std::printf("checking for \"%s\"... ", addfile);
  FILE* add = std::fopen(addfile, "r");
  if (add == nullptr) {
    if (verbosity >= 2) std::printf("not found\n");
    *sightings = 0;
    return WORK_OK;
  }
  if (verbosity >= 2) std::printf("found!\n");
  if (*sightings != 1) {
    *sightings = 1;
    if (verbosity >= 2) std::printf("  -> will wait until next check of \"%s\"\n", addfile);
    std::fclose(add);
    return WORK_OK;
  }
  if (verbosity >= 2) std::printf("  -> adding \"%s\" to \"%s\" now\n", addfile, workfile);
  *sightings = 0;
  const work_status status = merge(workfile, addfile, add);
  std::fclose(add);
  if (status != WORK_OK) return status;
  if (std::remove(addfile) != 0) {
    warn("delete", addfile);
    return WORK_REMOVE_RENAME_FAILED;
  }
  return WORK_OK;
}
