// Crash safety of the work-file rewrites: a child process rotates the work
// file through raising, clearing and merging, and is killed with SIGKILL at
// a seeded point; afterwards the work file must be one of the states the
// rotation passes through, whole. Which state it is differs from run to run;
// the check does not.
#include <gmp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "io/io_test_util.h"
#include "io/workfile_test_util.h"

namespace {

constexpr int assignments = 300;
constexpr int trials = 24;

std::string entry(unsigned long p, int bit_min) {
  return "// for " + std::to_string(p) + "\nFactor=" + std::to_string(p) + "," + std::to_string(bit_min) + ",64\n";
}

// Every state of the rotation: for each rotation of the list, as it stands,
// with its first assignment raised, and with it cleared.
std::set<std::string> rotation_states(const std::vector<unsigned long>& exponents, std::string* initial) {
  const std::string header = "// crash test\n\n";
  std::set<std::string> states;
  const size_t n = exponents.size();
  for (size_t k = 0; k < n; k++) {
    std::string rest;
    for (size_t i = 1; i < n; i++) rest += entry(exponents[(k + i) % n], 60);
    states.insert(header + entry(exponents[k], 60) + rest);
    states.insert(header + entry(exponents[k], 62) + rest);
    states.insert(header + rest);
    if (k == 0) *initial = header + entry(exponents[k], 60) + rest;
  }
  return states;
}

std::string helper_path() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "io_workfile_crash_child").string();
}

class WorkFileCrash : public in_temp_dir {};

TEST_F(WorkFileCrash, KilledRewriteLeavesAWholeWorkFile) {
  std::vector<unsigned long> exponents;
  mpz_t p;
  mpz_init_set_ui(p, 1000000);
  for (int i = 0; i < assignments; i++) {
    mpz_nextprime(p, p);
    exponents.push_back(mpz_get_ui(p));
  }
  mpz_clear(p);
  std::string initial;
  const std::set<std::string> states = rotation_states(exponents, &initial);
  const std::string helper = helper_path();
  ASSERT_TRUE(std::filesystem::exists(helper)) << helper;

  int temp_left = 0;
  for (int trial = 0; trial < trials; trial++) {
    SCOPED_TRACE("seed " + std::to_string(trial));
    std::mt19937 rng(static_cast<unsigned>(trial));
    const std::string dir = "trial" + std::to_string(trial);
    std::filesystem::create_directory(dir);
    write_file(dir + "/worktodo.txt", initial);

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(pipe_fds[1], 1);
      close(pipe_fds[0]);
      execl(helper.c_str(), helper.c_str(), dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    // Let a seeded number of rounds begin, then kill at a seeded moment
    // within the round.
    const int rounds = 1 + static_cast<int>(rng() % 4);
    char byte;
    int begun = 0;
    while (begun < rounds && read(pipe_fds[0], &byte, 1) == 1) begun++;
    usleep(rng() % 4000);
    kill(pid, SIGKILL);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    close(pipe_fds[0]);
    ASSERT_EQ(begun, rounds) << "the helper stopped on its own";
    ASSERT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL) << "the helper exited itself";

    ASSERT_TRUE(exists(dir + "/worktodo.txt")) << "the work file is gone";
    const std::string text = read_file(dir + "/worktodo.txt");
    EXPECT_EQ(states.count(text), 1u) << "a work file of " << text.size() << " bytes is no whole state";
    temp_left += exists(dir + "/__worktodo__.tmp");
  }
  std::printf("%d of %d kills left a temporary file behind (killed while writing it)\n", temp_left, trials);
}

}  // namespace
