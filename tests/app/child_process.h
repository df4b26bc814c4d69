// A built program run as a child process in a given folder, with pipes on its
// standard input and output, for tests that talk to it while it runs: wait
// for a text, send a signal, then collect the rest and the exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class child_process {
 public:
  child_process(const std::string& program, const std::vector<std::string>& args, const std::string& dir);
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  // Reads until the output so far holds text; false when the child's output
  // ended first.
  bool wait_for(const std::string& text);
  // Reads until the output holds count occurrences of text.
  bool wait_for_count(const std::string& text, int count);
  void send(int signal_number) const;
  void close_input();
  // Reads to the end of the output and reaps the child.
  void finish();

  const std::string& out() const { return out_; }
  int exit_code() const { return exit_code_; }  // -1 unless it exited
  int signal() const { return signal_; }        // the signal that ended it, else 0

 private:
  bool read_some();

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string out_;
  int exit_code_ = -1;
  int signal_ = 0;
};

// Occurrences of text in out.
int count_of(const std::string& out, const std::string& text);
