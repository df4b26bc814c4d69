// Speed of the whole program against its kernel: velkor-64 runs the first
// classes of a stage (default p = 66362159 from 2^64 to 2^65, barrett76_gs,
// the shipped velkor.ini with GPU sieving on all workers) and is stopped by
// SIGINT; its progress lines give the rate (sieve positions per second) and
// GHz-days per day as the program prints them. Baseline in the same run: the
// bare barrett76_mul32_gs kernel on one core (gs_kernel_bench, before and
// after the program, the faster of the two, so that a slow moment of a shared
// machine cannot flatter the ratio) times the host backend's worker count.
// Prints the vector unit and the load average (1 min, at the end, this run
// included). Usage: complete_run_bench [bit_min [classes]].
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/child_process.h"
#include "app/run_program.h"
#include "device/host/worker_pool.h"

namespace {

// The bare barrett76_mul32_gs kernel on one core, from gs_kernel_bench, in
// sieve positions per second (the unit of the progress line's rate): its
// candidates per second over a bit array with the GPU sieve's density of set
// bits, scaled by positions per set bit.
double bare_kernel_positions_rate() {
  scratch_dir dir;
  const program_result r = run_program(GS_KERNEL_BENCH, {}, dir.path());
  std::istringstream in(r.out);
  double positions = 0, set_bits = 0;
  for (std::string line; std::getline(in, line);) {
    unsigned blocks, bits;
    unsigned long set;
    if (std::sscanf(line.c_str(), "per core, %u blocks of %u bits, %lu set bits", &blocks, &bits, &set) == 3) {
      positions = double(blocks) * bits;
      set_bits = double(set);
    }
    std::istringstream words(line);
    std::string name, p, range, unit;
    double rate = 0;
    if (words >> name >> p >> range >> unit >> rate && name == "barrett76_mul32_gs" && set_bits > 0) {
      return rate * positions / set_bits;
    }
  }
  return 0;
}

std::string shipped_ini_with_format() {
  std::ifstream in(VELKOR_SOURCE_DIR "/velkor.ini");
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ProgressFormat=", 0) == 0) line = "ProgressFormat=bench %r %g %t";
    out << line << "\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const int bit_min = argc > 1 ? std::atoi(argv[1]) : 64;
  const int classes = argc > 2 ? std::atoi(argv[2]) : 8;
  const unsigned workers = host_worker_count();
  const double kernel_before = bare_kernel_positions_rate();

  scratch_dir dir;
  dir.write("velkor.ini", shipped_ini_with_format());
  child_process run(VELKOR_PROGRAM, {"-tf", "66362159", std::to_string(bit_min), std::to_string(bit_min + 1)},
                    dir.path());
  run.wait_for_count("\nbench ", classes);
  run.send(SIGINT);
  run.finish();
  const double kernel = std::max(kernel_before, bare_kernel_positions_rate());

  // Each class's rate and GHz-days per day, weighted by its time.
  double seconds = 0, candidates = 0, ghz_day_seconds = 0;
  int lines = 0;
  std::istringstream in(run.out());
  for (std::string line; std::getline(in, line);) {
    double rate, ghz, t;
    if (std::sscanf(line.c_str(), "bench %lf %lf %lf", &rate, &ghz, &t) != 3) continue;
    seconds += t;
    candidates += rate * 1e6 * t;
    ghz_day_seconds += ghz * t;
    ++lines;
  }
  if (lines == 0 || kernel == 0) {
    std::printf("no measurement (program exit %d, kernel rate %.0f)\n%s", run.exit_code(), kernel, run.out().c_str());
    return 1;
  }
  const double program = candidates / seconds;
  double load[1] = {-1};
  getloadavg(load, 1);
  const char* vector_unit =
      __builtin_cpu_supports("avx512f") ? "AVX-512" : __builtin_cpu_supports("avx2") ? "AVX2" : "SSE2";
  std::printf("p=66362159 %d-%d bits, %d classes, %u workers (host backend), vector unit %s, load average %.1f\n",
              bit_min, bit_min + 1, lines, workers, vector_unit, load[0]);
  std::printf("program:  %12.0f sieve positions/s  %8.2f GHz-days/day\n", program, ghz_day_seconds / seconds);
  std::printf("kernel:   %12.0f sieve positions/s on one core, x %u workers = %.0f\n", kernel, workers,
              kernel * workers);
  std::printf("ratio program / (kernel x workers): %.2f\n", program / (kernel * workers));
  return 0;
}
