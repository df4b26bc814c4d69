// What the GPU-sieve class driver tests share: a state record with the GPU
// sieve set up, result buffers and a progress line that shows only the stage,
// and the decimal text of a candidate by GMP.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/mystuff.h"
#include "device/runtime.h"
#include "gpusieve/gpusieve_reference.h"

namespace gsdriver {

inline constexpr const char* PROGRESS_HEADER = "class header";
inline constexpr const char* PROGRESS_FORMAT = "%M %l-%u";
inline constexpr size_t RES_BYTES = 32 * sizeof(uint32_t);

// The state record of one stage on the GPU sieve, in MODE_SELFTEST_FULL so
// that the lines go to the console only.
struct driver_setup {
  gstest::sieve_setup sieve;
  mystuff_t* stuff;

  driver_setup(int32_t configured_primes, int32_t sieve_bits, int32_t processing_bits)
      : sieve(configured_primes, sieve_bits), stuff(sieve.stuff.get()) {
    stuff->gpu_sieve_processing_size = processing_bits;
    dev_properties props{};
    dev_get_properties(&props, 0);
    stuff->max_shared_memory = static_cast<int32_t>(props.shared_mem_per_multiprocessor);
    stuff->max_shared_memory_per_block = static_cast<int32_t>(props.shared_mem_per_block_optin);
    dev_malloc(reinterpret_cast<void**>(&stuff->d_RES), RES_BYTES);
    dev_host_alloc(reinterpret_cast<void**>(&stuff->h_RES), RES_BYTES);
    stuff->mode = MODE_SELFTEST_FULL;
    stuff->print_mode = 0;
    std::snprintf(stuff->stats.progress_header, sizeof stuff->stats.progress_header, "%s", PROGRESS_HEADER);
    std::snprintf(stuff->stats.progress_format, sizeof stuff->stats.progress_format, "%s", PROGRESS_FORMAT);
  }
  ~driver_setup() {
    dev_free(stuff->d_RES);
    dev_free_host(stuff->h_RES);
  }
  driver_setup(const driver_setup&) = delete;
  driver_setup& operator=(const driver_setup&) = delete;

  // A new stage: the header comes before the next progress line.
  void set_stage(uint32_t exponent, int bit_min, int bit_max) {
    stuff->exponent = exponent;
    stuff->bit_min = bit_min;
    stuff->bit_max_stage = bit_max;
    stuff->stats.output_counter = 0;
  }

  // The console of a class in which every stage line is as PROGRESS_FORMAT
  // prints it.
  std::string expected_progress() const {
    char line[64];
    std::snprintf(line, sizeof line, "%-10u %2d-%2d\n", stuff->exponent, stuff->bit_min, stuff->bit_max_stage);
    return std::string(PROGRESS_HEADER) + "\n" + line;
  }
  std::string factor_line(const std::string& decimal) const {
    return number_prefix + std::to_string(stuff->exponent) + " has a factor: " + decimal + "\n";
  }
};

// q = 2 k exponent + 1 in decimal, by GMP.
inline std::string candidate_decimal(uint64_t k, uint32_t exponent) {
  gstest::mpz q;
  gstest::set_u64(q.v, k);
  mpz_mul_ui(q.v, q.v, 2ul * exponent);
  mpz_add_ui(q.v, q.v, 1);
  char* text = mpz_get_str(nullptr, 10, q.v);
  std::string decimal(text);
  void (*free_function)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &free_function);
  free_function(text, decimal.size() + 1);
  return decimal;
}

}  // namespace gsdriver
