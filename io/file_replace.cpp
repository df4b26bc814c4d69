// Atomic replacement of a file through a temporary file in the same folder:
// POSIX rename swaps the name over in one step, and the fsync calls make the
// content reach the disk before the name points at it.
#include "io/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of a path, "." when it has none.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable; a failure here changes nothing that a
// reader of the folder would see, so it is not reported.
void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool replacement_open(file_replacement* r, const char* target, const char* temp_base) {
  r->target = target;
  const size_t slash = r->target.rfind('/');
  r->temp_name = slash == std::string::npos ? std::string(temp_base) : r->target.substr(0, slash + 1) + temp_base;
  r->temp = std::fopen(r->temp_name.c_str(), "w");
  return r->temp != nullptr;
}

replace_result replacement_commit(file_replacement* r) {
  bool written = std::fflush(r->temp) == 0 && !std::ferror(r->temp);
  const int fd = fileno(r->temp);
  struct stat old_file;
  if (written && stat(r->target.c_str(), &old_file) == 0) fchmod(fd, old_file.st_mode & 07777);
  written = written && fsync(fd) == 0;
  written = (std::fclose(r->temp) == 0) && written;
  r->temp = nullptr;
  if (!written) {
    std::remove(r->temp_name.c_str());
    return replace_result::write_failed;
  }
  if (std::rename(r->temp_name.c_str(), r->target.c_str()) != 0) return replace_result::rename_failed;
  sync_folder(folder_of(r->target));
  return replace_result::replaced;
}

void replacement_keep(file_replacement* r) {
  if (r->temp != nullptr) std::fclose(r->temp);
  r->temp = nullptr;
}

void replacement_discard(file_replacement* r) {
  replacement_keep(r);
  std::remove(r->temp_name.c_str());
}
