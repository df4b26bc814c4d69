// End-to-end tests of start-up's failure paths: the host backend refuses the
// n-th stream, allocation, worker thread or worker buffer (its test control,
// VELKOR_HOST_FAIL), and the program must print its own failure line and the
// last error after the listing so far, and exit with its code.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "tests/test_names.h"

namespace {

// Three streams and two CPU streams: allocations 1-5 are h_ktab[0..4], 6-8
// d_ktab[0..2], 9 h_RES, 10 d_RES, then the GPU sieve's 11 d_bitarray,
// 12 d_pinfo and 13 d_calc_info.
const char* const INI = "NumStreams=3\nCPUStreams=2\nSieveOnGPU=1\nGPUSievePrimes=310\n";
const char* const LAST_ERROR = "  cudaGetLastError() returned 2: out of memory";

struct failure_case {
  const char* name;
  const char* fault;                    // VELKOR_HOST_FAIL
  int exit_code;
  std::vector<std::string> last_lines;  // how standard output ends
  const char* listed;                   // a line of the listing printed before the failure
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.fault; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// velkor-64 on INI in a fresh folder, with the host backend refusing as told.
program_result run_refusing(const std::string& fault) {
  scratch_dir dir;
  dir.write("velkor.ini", INI);
  return run_program(program_path("velkor-64"), {}, dir.path(), {"VELKOR_HOST_FAIL=" + fault});
}

class StartUpFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(StartUpFailure, OwnLineLastErrorAndExitCode) {
  const failure_case& c = GetParam();
  const program_result r = run_refusing(c.fault);
  SCOPED_TRACE(std::string("VELKOR_HOST_FAIL=") + c.fault + "\n" + r.out + r.err);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, c.exit_code);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), c.last_lines.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - c.last_lines.size(), lines.end()), c.last_lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), c.listed), lines.end()) << "listing lost";
  EXPECT_EQ(r.out.find("running a simple selftest"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    HostRefusals, StartUpFailure,
    ::testing::Values(
        failure_case{"first_worker_thread", "worker-thread:1", 1, {"cudaSetDevice(0) failed", LAST_ERROR},
                     "  CUDA driver version       6.50"},
        failure_case{"second_worker_buffer", "worker-buffer:2", 1, {"cudaSetDevice(0) failed", LAST_ERROR},
                     "  CUDA driver version       6.50"},
        failure_case{"first_stream", "stream:1", 1, {"ERROR: cudaStreamCreate() failed for stream 0", LAST_ERROR},
                     "Automatic parameters"},
        failure_case{"last_stream", "stream:3", 1, {"ERROR: cudaStreamCreate() failed for stream 2", LAST_ERROR},
                     "Automatic parameters"},
        failure_case{"first_pinned_table", "alloc:1", 1, {"ERROR: cudaHostAlloc(h_ktab[0]) failed", LAST_ERROR},
                     "Automatic parameters"},
        failure_case{"last_pinned_table", "alloc:5", 1, {"ERROR: cudaHostAlloc(h_ktab[4]) failed", LAST_ERROR},
                     "Automatic parameters"},
        failure_case{"first_device_table", "alloc:6", 1, {"ERROR: cudaMalloc(d_ktab1[0]) failed", LAST_ERROR},
                     "Automatic parameters"},
        failure_case{"last_device_table", "alloc:8", 1, {"ERROR: cudaMalloc(d_ktab1[2]) failed", LAST_ERROR},
                     "Automatic parameters"},
        failure_case{"pinned_result", "alloc:9", 1, {"ERROR: cudaHostAlloc(h_RES) failed", LAST_ERROR},
                     "Automatic parameters"},
        failure_case{"device_result", "alloc:10", 1, {"ERROR: cudaMalloc(d_RES) failed", LAST_ERROR},
                     "Automatic parameters"},
        // Only three streams are made, so the ninth never comes.
        failure_case{"two_points", "stream:9,alloc:9", 1, {"ERROR: cudaHostAlloc(h_RES) failed", LAST_ERROR},
                     "Automatic parameters"}),
    name_field{});

struct sieve_failure_case {
  const char* name;
  const char* fault;
  const char* listed;  // how the last line printed before the failure begins
};

void PrintTo(const sieve_failure_case& c, std::ostream* os) { *os << c.fault; }

class GpuSieveSetUpFailure : public ::testing::TestWithParam<sieve_failure_case> {};

// The GPU sieve's set-up ends the process itself, with -1 and its report on
// standard error naming the GPU sieve's unit.
TEST_P(GpuSieveSetUpFailure, ReportOnStandardErrorAndExitCode) {
  const sieve_failure_case& c = GetParam();
  const program_result r = run_refusing(c.fault);
  SCOPED_TRACE(std::string("VELKOR_HOST_FAIL=") + c.fault + "\n" + r.out + r.err);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 255);
  const std::regex report(R"(gpusieve\.cu\([0-9]+\) : CUDA Runtime API error 2: out of memory\.\n)");
  EXPECT_TRUE(std::regex_match(r.err, report));
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind(c.listed, 0), 0u) << lines.back();
}

INSTANTIATE_TEST_SUITE_P(
    HostRefusals, GpuSieveSetUpFailure,
    ::testing::Values(sieve_failure_case{"bit_array", "alloc:11", "  threads per grid          "},
                      sieve_failure_case{"prime_table", "alloc:12", "  GPUsieve minimum exponent 2054"},
                      sieve_failure_case{"row_table", "alloc:13", "  GPUsieve minimum exponent 2054"}),
    name_field{});

// Without a refusal the same settings start, which shows the counts above
// are those of a working start-up.
TEST(StartUpFailure, NoRefusalNoFailure) {
  const program_result r = run_refusing("alloc:14");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
