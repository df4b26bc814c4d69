// The self-test: for each row of the table of known factors a one-bit stage
// around the factor, run by tf once per kernel that can take it, with the
// factor's class and k, so that tf visits only that class near the factor.
// The verdicts are counted, then the statistics and the verdict are printed.
#include "app/selftest.h"

#include <cstdio>

#include "app/mystuff.h"
#include "app/selftest_table.h"
#include "engine/kernel_choice.h"
#include "engine/kernel_id.h"
#include "engine/tf.h"

namespace {

// Kernels in the order they are probed; they run in the reverse order.
constexpr int probe_order[] = {
    KERNEL_BARRETT92_MUL32,    KERNEL_BARRETT88_MUL32,    KERNEL_BARRETT87_MUL32,    KERNEL_BARRETT79_MUL32,
    KERNEL_BARRETT77_MUL32,    KERNEL_BARRETT76_MUL32,    KERNEL_BARRETT92_MUL32_GS, KERNEL_BARRETT88_MUL32_GS,
    KERNEL_BARRETT87_MUL32_GS, KERNEL_BARRETT79_MUL32_GS, KERNEL_BARRETT77_MUL32_GS, KERNEL_BARRETT76_MUL32_GS,
    KERNEL_95BIT_MUL32,        KERNEL_75BIT_MUL32,        KERNEL_71BIT_MUL24,        KERNEL_95BIT_MUL32_GS,
    KERNEL_75BIT_MUL32_GS,
};
constexpr int probe_count = static_cast<int>(sizeof(probe_order) / sizeof(probe_order[0]));

struct selftest_counts {
  int tests = 0;
  int passed = 0;
  int no_factor = 0;
  int wrong_factor = 0;
  int unknown = 0;
  int kernel_passed[KERNEL_ID_COUNT] = {};  // full test only
  int kernel_failed[KERNEL_ID_COUNT] = {};
};

// Runs row i with every kernel that can take its stage. Returns
// RET_CUDA_ERROR at once on a device error, else 0.
int run_case(mystuff_t* mystuff, int i, bool per_kernel, selftest_stage_fn run_stage, selftest_counts* counts) {
  const uint64_t k = selftest_k[i];
  const int class_hint = static_cast<int>(k % NUM_CLASSES);
  mystuff->exponent = selftest_exponent[i];
  mystuff->bit_min = selftest_bit_min[i];
  mystuff->bit_max_assignment = selftest_bit_min[i] + 1;
  mystuff->bit_max_stage = selftest_bit_min[i] + 1;

  int kernels[probe_count];
  int n = 0;
  for (int id : probe_order) {
    if (kernel_possible(id, mystuff)) kernels[n++] = id;
  }
  while (n > 0) {
    const int id = kernels[--n];
    ++counts->tests;
    const int r = run_stage(mystuff, class_hint, k, id);
    if (r == RET_CUDA_ERROR) return RET_CUDA_ERROR;
    if (r == RET_SELFTEST_PASSED) {
      ++counts->passed;
    } else if (r == RET_SELFTEST_NO_FACTOR) {
      ++counts->no_factor;
    } else if (r == RET_SELFTEST_WRONG_FACTOR) {
      ++counts->wrong_factor;
    } else {
      ++counts->unknown;
    }
    if (per_kernel) ++(r == RET_SELFTEST_PASSED ? counts->kernel_passed : counts->kernel_failed)[id];
  }
  return 0;
}

void print_report(const mystuff_t* mystuff, const selftest_counts& c, bool per_kernel) {
  std::printf("Selftest statistics\n");
  std::printf("  number of tests           %d\n", c.tests);
  std::printf("  successfull tests         %d\n", c.passed);
  if (c.no_factor > 0) std::printf("  no factor found           %d\n", c.no_factor);
  if (c.wrong_factor > 0) std::printf("  wrong factor reported     %d\n", c.wrong_factor);
  if (c.unknown > 0) std::printf("  unknown return value      %d\n", c.unknown);
  if (per_kernel) {
    std::printf("\n  kernel             | success |   fail\n");
    std::printf("  -------------------+---------+-------\n");
    for (int id = 0; id < KERNEL_ID_COUNT; ++id) {
      std::printf("  %-19s| %6d  | %6d\n", kernel_display_name(id), c.kernel_passed[id], c.kernel_failed[id]);
    }
  }
  std::printf("\n");
  if (c.passed == c.tests) {
    std::printf("selftest PASSED!\n\n");
  } else {
    std::printf("selftest FAILED!\n");
    std::printf("  random selftest offset was: %d\n\n", mystuff->selftest_random_offset);
  }
}

}  // namespace

int selftest_with(mystuff_t* mystuff, int type, selftest_stage_fn run_stage) {
  selftest_counts counts;
  const bool full = type == SELFTEST_FULL;
  if (full) {
    for (int i = 0; i < SELFTEST_CASES; ++i) {
      std::printf("########## testcase %d/%d ##########\n", i + 1, SELFTEST_CASES);
      if (run_case(mystuff, i, true, run_stage, &counts) == RET_CUDA_ERROR) return RET_CUDA_ERROR;
    }
  } else {
    for (int i : selftest_short_rows) {
      if (run_case(mystuff, i, false, run_stage, &counts) == RET_CUDA_ERROR) return RET_CUDA_ERROR;
    }
  }
  print_report(mystuff, counts, full);
  return counts.passed == counts.tests ? 0 : 1;
}
