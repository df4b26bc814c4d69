// Failures that files alone cannot provoke: a rename, delete, rewind or
// open refused by the system, a read that fails part way (this binary puts
// its own rename, remove, fseek, fopen and getc in front of the C library's)
// and a full disk (a file-size limit in a child process). Each must leave
// the work file as it was, or the new one whole.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "io/io_test_util.h"
#include "io/workfile.h"
#include "io/workfile_test_util.h"

namespace {
bool refuse_rename = false;
bool refuse_remove = false;
bool refuse_seek = false;
int opens_allowed = -1;  // fopen calls that may still succeed; -1: all
long reads_before_failure = -1;  // getc calls before one read fails; -1: none fails
}  // namespace

// The failing read is a real one: the stream's descriptor briefly points at
// a directory, so the next refill fails with EISDIR and sets the stream's
// error indicator; afterwards the file reads normally again.
extern "C" int getc(FILE* file) {
  using getc_fn = int (*)(FILE*);
  static const auto real = reinterpret_cast<getc_fn>(dlsym(RTLD_NEXT, "getc"));
  if (reads_before_failure != 0) {
    if (reads_before_failure > 0) reads_before_failure--;
    return real(file);
  }
  reads_before_failure = -1;
  const int fd = fileno(file);
  const int saved = dup(fd);
  const int folder = open(".", O_RDONLY | O_DIRECTORY);
  dup2(folder, fd);
  close(folder);
  while (real(file) != EOF) {
  }
  dup2(saved, fd);
  close(saved);
  return EOF;
}

extern "C" int fseek(FILE* file, long offset, int whence) {
  if (refuse_seek) {
    errno = ESPIPE;
    return -1;
  }
  using fseek_fn = int (*)(FILE*, long, int);
  static const auto real = reinterpret_cast<fseek_fn>(dlsym(RTLD_NEXT, "fseek"));
  return real(file, offset, whence);
}

extern "C" FILE* fopen(const char* name, const char* mode) {
  if (opens_allowed == 0) {
    errno = EMFILE;
    return nullptr;
  }
  if (opens_allowed > 0) opens_allowed--;
  using fopen_fn = FILE* (*)(const char*, const char*);
  static const auto real = reinterpret_cast<fopen_fn>(dlsym(RTLD_NEXT, "fopen"));
  return real(name, mode);
}

extern "C" int rename(const char* from, const char* to) {
  if (refuse_rename) {
    errno = EACCES;
    return -1;
  }
  using rename_fn = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<rename_fn>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

extern "C" int remove(const char* name) {
  if (refuse_remove) {
    errno = EACCES;
    return -1;
  }
  using remove_fn = int (*)(const char*);
  static const auto real = reinterpret_cast<remove_fn>(dlsym(RTLD_NEXT, "remove"));
  return real(name);
}

namespace {

const char* const disabled = "         Disabled worktodo.add feature until restart of velkor!\n";
const std::string work = "// a\n\nFactor=1000003,60,61\nFactor=1000033,60,61\n";
const std::string added = "Factor=1000037,60,61\n";

class SystemFailure : public in_temp_dir {
 protected:
  void TearDown() override {
    refuse_rename = false;
    refuse_remove = false;
    refuse_seek = false;
    opens_allowed = -1;
    reads_before_failure = -1;
    in_temp_dir::TearDown();
  }
  static work_status merge_now(int32_t verbosity = 0) {
    int32_t sightings = 1;
    return process_add_file("worktodo.txt", "worktodo.add", &sightings, verbosity);
  }
};

TEST_F(SystemFailure, RefusedRenameLeavesTheWorkFileAndTheNewContentBeside) {
  write_file("worktodo.txt", work);
  refuse_rename = true;
  EXPECT_EQ(clear_assignment("worktodo.txt", 1000003, 60, 61, 0), WORK_REMOVE_RENAME_FAILED);
  EXPECT_EQ(read_file("worktodo.txt"), work);
  EXPECT_EQ(read_file("__worktodo__.tmp"), "// a\n\nFactor=1000033,60,61\n");
}

// When the work file cannot be rewound for the second pass it is opened
// again; when that fails too, it stays as it was, and so does the copy made.
TEST_F(SystemFailure, RewindRefusedOpensTheWorkFileAgain) {
  write_file("worktodo.txt", work);
  refuse_seek = true;
  EXPECT_EQ(clear_assignment("worktodo.txt", 1000003, 60, 61, 0), WORK_OK);
  EXPECT_EQ(read_file("worktodo.txt"), "// a\n\nFactor=1000033,60,61\n");

  write_file("worktodo.txt", work);  // the rewind is still refused
  opens_allowed = 2;                  // the work file and the temporary file, not the reopening
  EXPECT_EQ(clear_assignment("worktodo.txt", 1000003, 60, 61, 0), WORK_WORKFILE_OPEN_FAILED);
  opens_allowed = -1;
  EXPECT_EQ(read_file("worktodo.txt"), work);
  EXPECT_EQ(read_file("__worktodo__.tmp"), "");
}

// A read error in either pass of a rewrite leaves the work file as it was:
// in the second the copy would end short, in the first the dropped block
// would start too early and take other assignments' comments with it.
TEST_F(SystemFailure, ReadFailingPartWayLeavesTheWorkFile) {
  std::string big = "// a\n\n";
  for (int i = 0; i < 400; i++) big += "// note " + std::to_string(i) + "\nFactor=1000033,60,61\n";
  big += "// last\nFactor=1000003,60,64\n";
  const long size = static_cast<long>(big.size());
  struct {
    const char* name;
    int32_t bit_min_new;
    long reads_before_failure;
  } cases[] = {
      {"first_pass", 0, size / 2},
      {"second_pass_clearing", 0, size + size / 2},
      {"raising", 61, size / 2},  // raising makes one pass only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("worktodo.txt", big);
    reads_before_failure = c.reads_before_failure;
    work_status status = WORK_OK;
    const std::string out =
        captured_stdout([&] { status = clear_assignment("worktodo.txt", 1000003, 60, 64, c.bit_min_new); });
    EXPECT_EQ(reads_before_failure, -1) << "no read failed";
    EXPECT_EQ(status, WORK_WORKFILE_OPEN_FAILED);
    EXPECT_EQ(out, "WARNING: clear_assignment() could not read \"worktodo.txt\"; it stays as it was\n");
    const std::string after = read_file("worktodo.txt");
    EXPECT_TRUE(after == big) << "the work file changed: " << big.size() << " bytes became " << after.size();
    EXPECT_FALSE(exists("__worktodo__.tmp"));
  }
}

TEST_F(SystemFailure, RefusedRenameLeavesTheMergeUndone) {
  write_file("worktodo.txt", work);
  write_file("worktodo.add", added);
  refuse_rename = true;
  work_status status = WORK_OK;
  EXPECT_EQ(captured_stdout([&] { status = merge_now(); }),
            std::string("WARNING: process_add_file() could not write to \"worktodo.txt\"\n") + disabled);
  EXPECT_EQ(status, WORK_WORKFILE_WRITE_FAILED);
  EXPECT_EQ(read_file("worktodo.txt"), work);
  EXPECT_EQ(read_file("worktodo.add"), added);
  EXPECT_FALSE(exists("__worktodo__.tmp"));
}

TEST_F(SystemFailure, RefusedDeleteLeavesTheAddFileAfterTheMerge) {
  write_file("worktodo.txt", work);
  write_file("worktodo.add", added);
  refuse_remove = true;
  work_status status = WORK_OK;
  EXPECT_EQ(captured_stdout([&] { status = merge_now(); }),
            std::string("WARNING: process_add_file() could not delete \"worktodo.add\"\n") + disabled);
  EXPECT_EQ(status, WORK_REMOVE_RENAME_FAILED);
  EXPECT_EQ(read_file("worktodo.txt"), work + added);
  EXPECT_EQ(read_file("worktodo.add"), added);
}

struct child_result {
  int status;  // the work_status the call returned
  std::string out;
};

// Runs f in a child process whose files may not grow beyond `limit` bytes,
// as on a disk that is full.
template <typename F>
child_result with_file_size_limit(rlim_t limit, F f) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("child.out", "w", stdout);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit cap = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &cap);
    const int status = f();
    std::fflush(stdout);
    _exit(status);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  child_result result{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, read_file("child.out")};
  std::filesystem::remove("child.out");
  return result;
}

TEST_F(SystemFailure, FullDiskDuringARewriteLeavesTheWorkFile) {
  std::string big = "// a\n\n";
  for (int i = 0; i < 400; i++) big += "// note " + std::to_string(i) + "\nFactor=1000033,60,61\n";
  big += "Factor=1000003,60,64\n";
  for (int32_t bit_min_new : {0, 61}) {
    SCOPED_TRACE(bit_min_new);
    write_file("worktodo.txt", big);
    const child_result r = with_file_size_limit(
        1000, [&] { return static_cast<int>(clear_assignment("worktodo.txt", 1000003, 60, 64, bit_min_new)); });
    EXPECT_EQ(r.status, WORK_TEMPFILE_OPEN_FAILED);
    EXPECT_EQ(r.out, "WARNING: clear_assignment() could not write \"__worktodo__.tmp\"; \"worktodo.txt\" stays as it was\n");
    EXPECT_EQ(read_file("worktodo.txt"), big);
    EXPECT_FALSE(exists("__worktodo__.tmp"));
  }
}

TEST_F(SystemFailure, FullDiskDuringAMergeLeavesBothFiles) {
  write_file("worktodo.txt", work);
  const std::string big_add(20000, '\n');
  write_file("worktodo.add", big_add);
  const child_result r = with_file_size_limit(1000, [] { return static_cast<int>(merge_now()); });
  EXPECT_EQ(r.status, WORK_WORKFILE_WRITE_FAILED);
  EXPECT_EQ(r.out, std::string("WARNING: process_add_file() could not write to \"worktodo.txt\"\n") + disabled);
  EXPECT_EQ(read_file("worktodo.txt"), work);
  EXPECT_EQ(read_file("worktodo.add"), big_add);
  EXPECT_FALSE(exists("__worktodo__.tmp"));
}

}  // namespace
