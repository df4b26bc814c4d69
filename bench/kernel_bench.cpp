// Speed of the trial-factoring kernels on the host backend, per core: each
// kernel's CPU-sieve body runs block after block on this thread over a table
// of candidates at a typical stage, and GMP's mpz_powm computes 2^p mod q for
// the same candidates as the baseline. Prints candidates per second and the
// ratio kernel / GMP.
#include <gmp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/params.h"
#include "bench/bench_common.h"
#include "device/kernel.h"
#include "engine/int_conversions.h"
#include "engine/kernel_preinit.h"
#include "engine/tf_72bit_core.h"
#include "engine/tf_96bit_core.h"
#include "engine/tf_barrett96_core.h"
#include "engine/tf_cpu_kernel.h"

namespace {

constexpr unsigned BLOCKS = 64;  // candidates per pass: BLOCKS * THREADS_PER_BLOCK


template <class Test>
double kernel_rate(const stage& s, uint64_t k0, std::vector<uint32_t>& tab) {
  const kernel_preinit pre = compute_preinit(s.exp, s.bit_min);
  const int192 b = preinit_b192(pre.ln2b);
  const int96 k = k_to_int96(k0);
  uint32_t RES[32] = {};
  return rate(
      [&] {
        for (unsigned block = 0; block < BLOCKS; ++block) {
          const vk_block_context ctx{block, THREADS_PER_BLOCK, BLOCKS, nullptr, 0};
          cpu_sieve_kernel_body<Test>(ctx, s.exp, k, tab.data(), pre.shiftcount, b, RES,
                                      kernel_bit_max64(s.bit_min));
        }
      },
      tab.size());
}

double kernel71_rate(const stage& s, uint64_t k0, std::vector<uint32_t>& tab) {
  const kernel_preinit pre = compute_preinit(s.exp, s.bit_min);
  const int144 b = preinit_b144(pre.ln2b);
  const int72 k = k_to_int72(k0);
  uint32_t RES[32] = {};
  return rate(
      [&] {
        for (unsigned block = 0; block < BLOCKS; ++block) {
          const vk_block_context ctx{block, THREADS_PER_BLOCK, BLOCKS, nullptr, 0};
          cpu_sieve_kernel_body<tf_71_test>(ctx, s.exp, k, tab.data(), pre.shiftcount, b, RES, 0);
        }
      },
      tab.size());
}

struct entry {
  const char* name;
  stage at;
  double (*run)(const stage&, uint64_t, std::vector<uint32_t>&);
};

}  // namespace

// With an argument, runs only the kernels whose name contains it.
int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : "";
  const stage s70{66362159u, 70}, s80{66362159u, 80}, s90{3321928703u, 90};
  const entry entries[] = {
      {"71bit_mul24", s70, kernel71_rate},
      {"75bit_mul32", s70, kernel_rate<tf_75_test>},
      {"barrett76_mul32", s70, kernel_rate<tf_barrett76_test>},
      {"barrett77_mul32", s70, kernel_rate<tf_barrett77_test>},
      {"barrett79_mul32", s70, kernel_rate<tf_barrett79_test>},
      {"95bit_mul32", s70, kernel_rate<tf_95_test>},
      {"barrett87_mul32", s80, kernel_rate<tf_barrett87_test>},
      {"barrett88_mul32", s80, kernel_rate<tf_barrett88_test>},
      {"barrett92_mul32", s80, kernel_rate<tf_barrett92_test>},
      {"95bit_mul32", s80, kernel_rate<tf_95_test>},
      {"95bit_mul32", s90, kernel_rate<tf_95_test>},
  };
  std::printf("per core, %u candidates per pass\n", BLOCKS * THREADS_PER_BLOCK);
  std::printf("%-17s %-22s %14s %14s %8s\n", "kernel", "stage", "kernel cand/s", "GMP cand/s", "ratio");
  std::vector<uint32_t> tab(BLOCKS * THREADS_PER_BLOCK);
  for (size_t i = 0; i < tab.size(); ++i) tab[i] = static_cast<uint32_t>(3 * i + 1);
  for (const entry& e : entries) {
    if (!std::strstr(e.name, only)) continue;
    const uint64_t k0 = k_start(e.at);
    const double kr = e.run(e.at, k0, tab);
    const double gr = gmp_rate(e.at, k0, tab);
    char where[64];
    std::snprintf(where, sizeof where, "p=%u %d-%d bits", e.at.exp, e.at.bit_min, e.at.bit_min + 1);
    std::printf("%-17s %-22s %14.0f %14.0f %8.1f\n", e.name, where, kr, gr, kr / gr);
  }
  return 0;
}
