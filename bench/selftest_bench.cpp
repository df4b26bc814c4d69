// Times the self-test in the built programs: the short test at start-up in
// each 64-bit deliverable with and without the GPU sieve (and, with --full,
// the full test of -st), against a baseline measured in this run: GMP's
// mpz_powm on one core over as many candidates as the short test's windows
// hold. A program's stdout is line-buffered through stdbuf, so that the time
// at which "running a simple selftest..." appears splits start-up from the test.
//   selftest_bench <build folder> [--full]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_common.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct timing {
  double startup = 0;   // seconds until the self-test starts
  double selftest = 0;  // seconds from its start to the verdict
  bool passed = false;
  int tests = 0;
};

double since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// Runs the program in a fresh folder with the given velkor.ini and options.
timing run(const std::string& program, const std::string& ini, const std::string& options, const char* first_line) {
  char folder[] = "/tmp/velkor_bench_XXXXXX";
  if (!mkdtemp(folder)) std::exit(1);
  const std::string dir = folder;
  FILE* f = std::fopen((dir + "/velkor.ini").c_str(), "w");
  std::fputs(ini.c_str(), f);
  std::fclose(f);
  const std::string command = "cd " + dir + " && stdbuf -oL " + program + " " + options + " 2>&1";
  timing t;
  const auto start = clock_type::now();
  clock_type::time_point test_start = start;
  FILE* out = popen(command.c_str(), "r");
  char line[512];
  while (out && std::fgets(line, sizeof line, out)) {
    if (std::strncmp(line, first_line, std::strlen(first_line)) == 0) {
      test_start = clock_type::now();
      t.startup = std::chrono::duration<double>(test_start - start).count();
    }
    std::sscanf(line, "  number of tests %d", &t.tests);
    if (std::strcmp(line, "selftest PASSED!\n") == 0) t.passed = true;
    if (std::strncmp(line, "selftest ", 9) == 0) t.selftest = since(test_start);
  }
  if (out) pclose(out);
  std::system(("rm -rf " + dir).c_str());
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <build folder> [--full]\n", argv[0]);
    return 2;
  }
  char* build_path = realpath(argv[1], nullptr);
  if (!build_path) return 2;
  const std::string build = build_path;
  std::free(build_path);
  const bool full = argc > 2 && std::strcmp(argv[2], "--full") == 0;
  std::printf("host backend, %ld hardware threads, vector unit %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              __builtin_cpu_supports("avx512f") ? "AVX-512" : __builtin_cpu_supports("avx2") ? "AVX2" : "SSE2");

  // Baseline: GMP on the first short row's stage (M49635893, 67 bits). A
  // call's window of 4 W k holds 4 W / NUM_CLASSES candidates of its class:
  // 2e8 / 420, or 2e9 / 4620 with more classes.
  const stage s{49635893, 67};
  std::vector<uint32_t> offsets(20000);
  for (uint32_t i = 0; i < offsets.size(); ++i) offsets[i] = i;
  const double gmp = gmp_rate(s, k_start(s), offsets);
  std::printf("GMP mpz_powm, one core: %.2f M candidates/s\n\n", gmp / 1e6);

  std::printf("%-32s %-4s %6s %10s %10s %12s %8s\n", "program", "GPU", "tests", "start-up", "selftest", "GMP on 1 core", "ratio");
  for (const char* name : {"velkor-64", "velkor-64-wagstaff", "velkor-64-wagstaff-moreclasses"}) {
    for (int gpu : {0, 1}) {
      const timing t = run(build + "/" + name, "SieveOnGPU=" + std::to_string(gpu) + "\n", "", "running a simple selftest...");
      const double window = std::strstr(name, "moreclasses") ? 2e9 / 4620 : 2e8 / 420;
      const double gmp_seconds = t.tests * window / gmp;
      std::printf("%-32s %-4s %6d %9.2fs %9.2fs %11.1fs %7.1fx%s\n", name, gpu ? "on" : "off", t.tests, t.startup, t.selftest,
                  gmp_seconds, gmp_seconds / t.selftest, t.passed ? "" : "  (not passed)");
    }
  }
  if (!full) return 0;
  std::printf("\nfull self-test (-st), GPU sieve on\n");
  for (const char* name : {"velkor-64", "velkor-64-wagstaff", "velkor-64-wagstaff-moreclasses"}) {
    const timing t = run(build + "/" + name, "SieveOnGPU=1\n", "-st", "########## testcase 1/");
    std::printf("%-32s %6d tests %9.0fs%s\n", name, t.tests, t.selftest, t.passed ? "" : "  (not passed)");
  }
  return 0;
}
