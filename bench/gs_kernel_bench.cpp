// Speed of the GPU-sieve trial-factoring kernels on the host backend, per
// core: each kernel's body runs block after block on this thread over a
// random bit array of the density the GPU sieve leaves at its default
// settings, at a typical stage. Baselines in the same run, on the same
// candidates: GMP's mpz_powm, and the matching CPU-sieve kernel fed a table
// of the set bits' offsets. Prints candidates per second and both ratios.
#include <gmp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "app/params.h"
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
constexpr double MIN_SECONDS = 0.4;

struct stage {
  uint32_t exp;
  int bit_min;
};

// Passes until MIN_SECONDS have gone by; returns candidates per second.
double rate(const std::function<void()>& pass, size_t candidates_per_pass) {
  pass();  // warm-up
  size_t done = 0;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  do {
    pass();
    done += candidates_per_pass;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < MIN_SECONDS);
  return done / seconds;
}

// The first k of class 0 at or above 2^bit_min (as 64-bit k).
uint64_t k_start(const stage& s) {
  mpz_t k;
  mpz_init(k);
  mpz_ui_pow_ui(k, 2, s.bit_min);
  mpz_fdiv_q_ui(k, k, 2ul * s.exp);
  uint64_t v = 0;
  mpz_export(&v, nullptr, -1, sizeof v, 0, 0, k);
  mpz_clear(k);
  return v - v % NUM_CLASSES + NUM_CLASSES;
}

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

double gmp_rate(const stage& s, uint64_t k0, const std::vector<uint32_t>& offsets) {
  mpz_t r, two, e, k;
  mpz_inits(r, two, e, k, nullptr);
  mpz_set_ui(two, 2);
  mpz_set_ui(e, s.exp);
  std::vector<mpz_t> qs(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint64_t kv = k0 + static_cast<uint64_t>(offsets[i]) * NUM_CLASSES;
    mpz_init(qs[i]);
    mpz_import(k, 1, -1, sizeof kv, 0, 0, &kv);
    mpz_mul_ui(qs[i], k, 2ul * s.exp);
    mpz_add_ui(qs[i], qs[i], 1);
  }
  unsigned long found = 0;
  const double result = rate(
      [&] {
        for (auto& qi : qs) {
          mpz_powm(r, two, e, qi);
          found += mpz_cmp_ui(r, 1) == 0;
        }
      },
      offsets.size());
  for (auto& qi : qs) mpz_clear(qi);
  mpz_clears(r, two, e, k, nullptr);
  if (found == ~0ul) std::printf("\n");  // keeps the loop's result alive
  return result;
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
