// Tests of tools/check_ptxas.sh, the CI check of the kernels' ptxas resource
// report: crafted logs in the format ptxas -v prints, each run through the
// script, with its exit code and its first line of output checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each round cuts the last path component: first the file name, then engine, then tests, which
// leaves the root. The 3 is tied to this file's depth in the tree and must change if the file
// moves.
std::string repo_root() {
  std::string path = __FILE__;  // <root>/tests/engine/<this file>
  for (int i = 0; i < 3; ++i) path = path.substr(0, path.rfind('/'));
  return path;
}

// output holds stdout and stderr together; exit_code is -1 when the script did not exit normally,
// which no case expects.
struct script_run {
  int exit_code;
  std::string output;
};

script_run check_log(const std::string& log) {
  // mkstemp writes the unique name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/gs_ptxas_log_XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  // The descriptor only reserves the name; the log is written through a stream of its own.
  close(fd);
  // The temporary stream dies at the end of this statement, which flushes and closes the file
  // before the script opens it.
  std::ofstream(name) << log;
  const std::string command = "sh " + repo_root() + "/tools/check_ptxas.sh " + name + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string output;
  // A line longer than 511 characters arrives in pieces, which the appending joins again.
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the script to end, so the log may be removed only after it.
  const int status = pclose(pipe);
  unlink(name);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// One kernel's report for one architecture.
std::string kernel_report(const std::string& mangled, const std::string& arch, int stack, int stores, int loads,
                          int registers) {
  return "ptxas info    : Compiling entry function '" + mangled + "' for '" + arch + "'\n" +
         "ptxas info    : Function properties for " + mangled + "\n" + "    " + std::to_string(stack) +
         " bytes stack frame, " + std::to_string(stores) + " bytes spill stores, " + std::to_string(loads) +
         " bytes spill loads\n" + "ptxas info    : Used " + std::to_string(registers) +
         " registers, used 1 barriers, 512 bytes smem, 420 bytes cmem[0]\n";
}

// The two names differ in the last i, an extra int parameter. S0_ refers back to the earlier
// unsigned int*, so the demangled list ends in "unsigned int*, int" here and in "unsigned int*"
// for kGs76.
const char kGs92[] = "_Z19velkor_barrett92_gsj5int96Pjji6int192S0_i";
const char kGs76[] = "_Z19velkor_barrett76_gsj5int96Pjji6int192S0_";

struct ptxas_case {
  const char* name;
  std::string log;
  int exit_code;
  const char* output_starts;  // the first line's beginning
};

class CheckPtxas : public ::testing::TestWithParam<ptxas_case> {};

TEST_P(CheckPtxas, Verdict) {
  const ptxas_case& c = GetParam();
  const script_run run = check_log(c.log);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
  // rfind from position 0 can match only at the start, so this is a prefix test that ignores the
  // lines after it.
  EXPECT_EQ(run.output.rfind(c.output_starts, 0), 0u) << run.output;
}

// 128 registers pass and 129 fail. The clean log counts 2 kernels but 3 images because kGs92
// appears for two architectures, and stack_frame puts a good kernel first, so one bad report must
// fail the whole log.
INSTANTIATE_TEST_SUITE_P(
    Logs, CheckPtxas,
    ::testing::Values(
        ptxas_case{"clean",
                   "ptxas info    : 0 bytes gmem\n" + kernel_report(kGs92, "sm_75", 0, 0, 0, 46) +
                       kernel_report(kGs76, "sm_75", 0, 0, 0, 40) + kernel_report(kGs92, "sm_120", 0, 0, 0, 128) +
                       "ptxas info    : Compile time = 40.1 ms\n",
                   0, "ptxas check passed: 2 kernels, 3 images, at most 128 registers, no stack frame, no spills"},
        ptxas_case{"among_other_build_output",
                   "[3/9] Building CUDA object engine/tf_barrett96_gs.cu.o\n" +
                       kernel_report(kGs76, "sm_80", 0, 0, 0, 63) + "[4/9] Linking CXX static library\n",
                   0, "ptxas check passed: 1 kernels, 1 images, at most 63 registers"},
        ptxas_case{"stack_frame",
                   kernel_report(kGs76, "sm_75", 0, 0, 0, 40) + kernel_report(kGs92, "sm_75", 8, 0, 0, 40), 1,
                   "FAIL velkor_barrett92_gs(unsigned int, int96, unsigned int*, unsigned int, int, int192, unsigned "
                   "int*, int) (sm_75): 8 bytes stack frame"},
        ptxas_case{"spill_stores", kernel_report(kGs76, "sm_86", 0, 4, 0, 40), 1,
                   "FAIL velkor_barrett76_gs(unsigned int, int96, unsigned int*, unsigned int, int, int192, unsigned "
                   "int*) (sm_86): 4 bytes spill stores, 0 bytes spill loads"},
        ptxas_case{"spill_loads", kernel_report(kGs76, "sm_86", 0, 0, 4, 40), 1, "FAIL velkor_barrett76_gs("},
        ptxas_case{"too_many_registers", kernel_report(kGs92, "sm_90", 0, 0, 0, 129), 1,
                   "FAIL velkor_barrett92_gs(unsigned int, int96, unsigned int*, unsigned int, int, int192, unsigned "
                   "int*, int) (sm_90): 129 registers, more than 128"},
        ptxas_case{"no_kernel", "ptxas info    : 0 bytes gmem\n", 1, "FAIL no kernel found"},
        ptxas_case{"empty", "", 1, "FAIL no kernel found"}),
    [](const ::testing::TestParamInfo<ptxas_case>& info) { return std::string(info.param.name); });

TEST(CheckPtxasFile, UnreadableLogIsAUsageError) {
  const std::string command = "sh " + repo_root() + "/tools/check_ptxas.sh /nonexistent/ptxas.log 2>/dev/null";
  const int status = std::system(command.c_str());
  // WEXITSTATUS means something only after a normal exit, hence the assertion before the code is
  // compared. The expected 2 keeps an unreadable log apart from a failed check, which gives 1.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
