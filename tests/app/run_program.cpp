// fork/exec with the child's standard output and standard error on pipes of
// their own, read together so that neither can fill up and stall the child.
#include "app/run_program.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Starts a program in a chosen folder and returns its exit code, ending signal and both output
// streams as one program_result. run_program lays out the argument and environment arrays, forks,
// drains two pipes with poll until both reach end of file, and only then reaps the child. A
// scratch_dir supplies the folder: a test writes its input files there and passes path() on as
// dir.
extern char** environ;

std::string program_path(const std::string& name) {
  const char* dir = std::getenv("VELKOR_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

scratch_dir::scratch_dir() {
  // mkdtemp overwrites the six X characters in place, so it needs this writable buffer; path_ is
  // copied only afterwards, when the name is final.
  std::string pattern = (std::filesystem::temp_directory_path() / "velkor-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  // The error_code overload reports a failed removal instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void scratch_dir::write(const std::string& name, const std::string& text) const {
  std::ofstream(path_ + "/" + name, std::ios::binary) << text;
}

program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& dir, const std::vector<std::string>& env) {
  // Built before the fork: the child only calls what is safe after one.
  std::vector<char*> argv;
  // The arrays only borrow pointers into the caller's strings, which outlive the call; both must
  // end in a null pointer for execve.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int out_fds[2], err_fds[2];
  if (pipe(out_fds) != 0 || pipe(err_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_fds[1], STDOUT_FILENO);
    dup2(err_fds[1], STDERR_FILENO);
    // Descriptors 1 and 2 now hold the write ends, so the four originals are surplus in the child.
    for (int fd : {out_fds[0], out_fds[1], err_fds[0], err_fds[1]}) close(fd);
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or flush twice.
    if (chdir(dir.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // read reports end of file only once no write end is open, so the loop below would never finish
  // if the parent kept its copies.
  close(out_fds[1]);
  close(err_fds[1]);
  program_result result{-1, 0, {}, {}};
  pollfd fds[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  char buffer[4096];
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) continue;  // interrupted
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up also has to reach read, whose 0 closes the
      // pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;  // poll skips it from now on
        --open_pipes;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
