// Runs a built program in a fresh temporary folder and collects its standard
// output, standard error and exit code, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct program_result {
  int exit_code;     // -1 when the program did not exit normally
  int signal;        // the signal that ended it, else 0
  std::string out;   // standard output
  std::string err;   // standard error
};

// Path of a deliverable in the build tree, e.g. program_path("velkor-64").
std::string program_path(const std::string& name);

// A temporary folder, removed with its contents when the object goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// env: extra "NAME=value" entries on top of the test's own environment.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& dir, const std::vector<std::string>& env = {});
