// fork/exec with both standard streams on pipes (see child_process.h).
#include "app/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

// Forks a program with its standard input and output on pipes and collects what it prints. The
// parent keeps one end of each pipe; read_some moves output into out_, which the wait functions
// search, and finish drains the rest, closes both descriptors and reaps the child. finish resets
// pid_, in_fd_ and out_fd_ to -1, so calling it again, or destroying the object afterwards, does
// nothing more.
child_process::child_process(const std::string& program, const std::vector<std::string>& args,
                             const std::string& dir) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    // The folder changes before execv, so a relative program path is resolved against dir.
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // While the parent held this write end open, read would not report the end of the output.
  close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
}

child_process::~child_process() {
  if (pid_ > 0) {
    // Killing first keeps finish from waiting on a program that would run on.
    kill(pid_, SIGKILL);
    finish();
  }
}

bool child_process::read_some() {
  char buffer[4096];
  const ssize_t n = read(out_fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  out_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool child_process::wait_for(const std::string& text) { return wait_for_count(text, 1); }

bool child_process::wait_for_count(const std::string& text, int count) {
  // Counting over the whole of out_ also finds a text split across two reads.
  while (count_of(out_, text) < count) {
    if (out_fd_ < 0 || !read_some()) return false;
  }
  return true;
}

void child_process::send(int signal_number) const { kill(pid_, signal_number); }

void child_process::close_input() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

void child_process::finish() {
  if (out_fd_ >= 0) {
    while (read_some()) {
    }
    close(out_fd_);
    out_fd_ = -1;
  }
  close_input();
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
    pid_ = -1;
  }
}

int count_of(const std::string& out, const std::string& text) {
  int n = 0;
  // The search goes on behind each match, so overlaps don't count: "aa" occurs once in "aaa".
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
  return n;
}
