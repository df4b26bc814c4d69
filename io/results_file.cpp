// Appends whole lines to the results file and stamps them with the local time.
// A line is composed before the file is opened and goes out in one write, so a
// failure never leaves half a line behind without a report on the console.
#include "io/results_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// errno after a failed call, or EIO where the library left it unset.
int last_error() { return errno != 0 ? errno : EIO; }

// The lines that did not reach the file, indented under the "ERROR: " line.
void report_unsaved(const char* file_name, int error, const char* text) {
  std::printf("ERROR: can't append to \"%s\" (%s), these lines are not saved:\n", file_name,
              std::strerror(error));
  const char* line = text;
  while (*line != '\0') {
    const char* end = std::strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    std::printf("       %.*s\n", static_cast<int>(length), line);
    line += length + (end != nullptr ? 1 : 0);
  }
}

}  // namespace

bool append_to_results_file(const char* file_name, const char* text) {
  errno = 0;
  FILE* file = std::fopen(file_name, "a");
  if (file == nullptr) {
    report_unsaved(file_name, last_error(), text);
    return false;
  }
  errno = 0;
  int error = 0;
  const size_t length = std::strlen(text);
  if (std::fwrite(text, 1, length, file) != length || std::fflush(file) != 0) error = last_error();
  // fsync refuses files that cannot be synchronised (pipes, devices): nothing
  // more to do for those.
  if (error == 0 && fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) error = last_error();
  if (std::fclose(file) != 0 && error == 0) error = last_error();
  if (error != 0) {
    report_unsaved(file_name, error, text);
    return false;
  }
  return true;
}

void format_timestamp_line(char* text, size_t size) {
  const std::time_t now = std::time(nullptr);
  char ctime_text[64] = "";  // ctime_r needs 26; the rest is slack
  if (ctime_r(&now, ctime_text) == nullptr) ctime_text[0] = '\0';
  // The ctime text ends in a newline at its 25th character.
  ctime_text[std::strcspn(ctime_text, "\n")] = '\0';
  std::snprintf(text, size, "[%s]\n", ctime_text);
}
