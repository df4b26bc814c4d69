// Speed of the GPU-sieve trial-factoring kernels on the host backend, per
// core: each kernel's body runs block after block on this thread over a
// random bit array of the density the GPU sieve leaves at its default
// settings, at a typical stage. Baselines in the same run, on the same
// candidates: GMP's mpz_powm, and the matching CPU-sieve kernel fed a table
// of the set bits' offsets. Prints candidates per second and both ratios.
#include <gmp.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "app/params.h"
#include "bench/bench_common.h"
#include "device/kernel.h"
#include "engine/gs_kernel.h"
#include "engine/int_conversions.h"
#include "engine/kernel_preinit.h"
#include "engine/tf_96bit_core.h"
#include "engine/tf_barrett96_core.h"
#include "engine/tf_cpu_kernel.h"

namespace {

constexpr unsigned BLOCKS = 64;
constexpr uint32_t BITS_PER_BLOCK = 16384;  // the default GPUSieveProcessSize, 16 Ki bits
// Share of set bits: the GPU sieve leaves 17.8 % at GPUSievePrimes 82486
// (bench/gpusieve_bench); the class driver sizes the list for 22 %.
constexpr unsigned DENSITY_PERCENT = 18;
constexpr unsigned LIST_PERCENT = 22;


// A bit array of BLOCKS parts and the offsets of its set bits.
struct sieved_pass {
  std::vector<uint32_t> words;
  std::vector<uint32_t> offsets;
};

sieved_pass random_pass() {
  sieved_pass p;
  const uint32_t bits = BLOCKS * BITS_PER_BLOCK;
  p.words.assign(bits / 32, 0);
  std::mt19937 rng(2026);
  for (uint32_t i = 0; i < bits; ++i) {
    if (rng() % 100 < DENSITY_PERCENT) {
      p.words[i / 32] |= 1u << (i % 32);
      p.offsets.push_back(i);
    }
  }
  return p;
}

template <class Test>
double gs_rate(const stage& s, uint64_t k0, const sieved_pass& pass) {
  const kernel_preinit pre = compute_preinit(s.exp, s.bit_min);
  const int192 b = preinit_b192(pre.ln2b);
  const int96 k = k_to_int96(k0);
  const size_t list_bytes = BITS_PER_BLOCK * LIST_PERCENT * 4 / 100;
  std::vector<uint64_t> shared(list_bytes / 8 + 8);  // 8-byte words; the kernel uses list_bytes
  uint32_t RES[32] = {};
  return rate(
      [&] {
        for (unsigned block = 0; block < BLOCKS; ++block) {
          const vk_block_context ctx{block, THREADS_PER_BLOCK, BLOCKS, shared.data(), list_bytes};
          gs_kernel_body<Test>(ctx, s.exp, k, pass.words.data(), BITS_PER_BLOCK, pre.shiftcount, b, RES,
                               kernel_bit_max64(s.bit_min));
        }
      },
      pass.offsets.size());
}

// The CPU-sieve body on the same candidates, in whole blocks.
template <class Test>
double cpu_rate(const stage& s, uint64_t k0, const sieved_pass& pass) {
  const kernel_preinit pre = compute_preinit(s.exp, s.bit_min);
  const int192 b = preinit_b192(pre.ln2b);
  const int96 k = k_to_int96(k0);
  const unsigned blocks = static_cast<unsigned>(pass.offsets.size() / THREADS_PER_BLOCK);
  uint32_t RES[32] = {};
  return rate(
      [&] {
        for (unsigned block = 0; block < blocks; ++block) {
          const vk_block_context ctx{block, THREADS_PER_BLOCK, blocks, nullptr, 0};
          cpu_sieve_kernel_body<Test>(ctx, s.exp, k, pass.offsets.data(), pre.shiftcount, b, RES,
                                      kernel_bit_max64(s.bit_min));
        }
      },
      size_t{blocks} * THREADS_PER_BLOCK);
}

struct entry {
  const char* name;
  stage at;
  double (*gs)(const stage&, uint64_t, const sieved_pass&);
  double (*cpu)(const stage&, uint64_t, const sieved_pass&);
};

template <class Test>
constexpr entry kernel(const char* name, stage at) {
  return {name, at, gs_rate<Test>, cpu_rate<Test>};
}

}  // namespace

int main() {
  const stage s70{66362159u, 70}, s80{66362159u, 80}, s90{3321928703u, 90};
  const entry entries[] = {
      kernel<tf_75_test>("75bit_mul32_gs", s70),         kernel<tf_barrett76_test>("barrett76_mul32_gs", s70),
      kernel<tf_barrett77_test>("barrett77_mul32_gs", s70), kernel<tf_barrett79_test>("barrett79_mul32_gs", s70),
      kernel<tf_barrett87_test>("barrett87_mul32_gs", s80), kernel<tf_barrett88_test>("barrett88_mul32_gs", s80),
      kernel<tf_barrett92_test>("barrett92_mul32_gs", s80), kernel<tf_95_test>("95bit_mul32_gs", s90),
  };
  const sieved_pass pass = random_pass();
  std::printf("per core, %u blocks of %u bits, %zu set bits (%u%% random), list for %u%%\n", BLOCKS,
              BITS_PER_BLOCK, pass.offsets.size(), DENSITY_PERCENT, LIST_PERCENT);
  std::printf("%-19s %-23s %12s %12s %12s %8s %8s\n", "kernel", "stage", "GS cand/s", "GMP cand/s",
              "CPU-sieve", "GS/GMP", "GS/CPU");
  for (const entry& e : entries) {
    const uint64_t k0 = k_start(e.at);
    const double gs = e.gs(e.at, k0, pass);
    const double gmp = gmp_rate(e.at, k0, pass.offsets);
    const double cpu = e.cpu(e.at, k0, pass);
    char where[64];
    std::snprintf(where, sizeof where, "p=%u %d-%d bits", e.at.exp, e.at.bit_min, e.at.bit_min + 1);
    std::printf("%-19s %-23s %12.0f %12.0f %12.0f %8.2f %8.2f\n", e.name, where, gs, gmp, cpu, gs / gmp, gs / cpu);
  }
  return 0;
}
