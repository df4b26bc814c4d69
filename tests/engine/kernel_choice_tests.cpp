// kernel_possible's bit limits and the automatic kernel order for both device
// generations, with and without a usable GPU sieve.
#include "engine/kernel_choice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/mystuff.h"
#include "engine/kernel_id.h"

namespace {

// Checks which kernels can run a stage and which one is picked, without running any. Each test
// builds state records through stage() and passes them to kernel_possible or automatic_kernel. A
// table fixes the choice for typical stages, a sweep checks that the choice agrees with
// kernel_possible, and another sweep compares kernel_possible with a table of bit limits. All
// stages use this one exponent; the sieve's minimum exponent is set relative to it.
constexpr uint32_t exponent = 66362159;

// The third state has GPU sieving switched on but its minimum exponent one above the stage's, so
// the choice must fall back to the CPU-sieve kernels.
enum sieve { CPU_SIEVE, GPU_SIEVE, GPU_SIEVE_EXPONENT_TOO_SMALL };

std::unique_ptr<mystuff_t> stage(int bit_min, int bit_max, sieve s, int cc_major = 2) {
  auto m = std::make_unique<mystuff_t>();
  m->exponent = exponent;
  m->bit_min = bit_min;
  m->bit_max_stage = bit_max;
  m->compute_capability_major = cc_major;
  m->gpu_sieving = s == CPU_SIEVE ? 0 : 1;
  // Usable means equality here: an exponent exactly at the minimum must still be accepted.
  m->gpu_sieve_min_exp = s == GPU_SIEVE_EXPONENT_TOO_SMALL ? exponent + 1 : exponent;
  return m;
}

struct choice_case {
  int bit_min;
  int bit_max;
  sieve sieving;
  const char* cc1;    // display name chosen on a 1.x device
  const char* later;  // ... on devices of 2.0 and later
};

// The stage is a temporary that lives until the end of the return statement. Returning std::string
// makes the comparisons below compare text, not pointers.
std::string chosen(const choice_case& c, int cc_major) {
  return kernel_display_name(automatic_kernel(stage(c.bit_min, c.bit_max, c.sieving, cc_major).get()));
}

// Several kernels often fit, so the rows pin the preference. For 77 to 78 both barrett79 and
// barrett87 fit and barrett87 wins; for 77 to 79 barrett87 is out, as it takes one-bit stages
// only, and barrett79 is chosen. For 78 to 80 no Barrett kernel fits, which leaves the 95-bit one.
TEST(AutomaticKernel, ChoosesByBitsDeviceAndSieve) {
  const choice_case cases[] = {
      {60, 61, CPU_SIEVE, "71bit_mul24", "75bit_mul32"},
      {1, 68, CPU_SIEVE, "71bit_mul24", "75bit_mul32"},
      {60, 61, GPU_SIEVE, "75bit_mul32_gs", "75bit_mul32_gs"},
      {1, 68, GPU_SIEVE, "75bit_mul32_gs", "75bit_mul32_gs"},
      {64, 65, CPU_SIEVE, "barrett76_mul32", "barrett76_mul32"},
      {70, 71, CPU_SIEVE, "barrett76_mul32", "barrett76_mul32"},
      {64, 65, GPU_SIEVE, "barrett76_mul32_gs", "barrett76_mul32_gs"},
      {76, 77, GPU_SIEVE, "barrett77_mul32_gs", "barrett87_mul32_gs"},
      {76, 77, CPU_SIEVE, "barrett77_mul32", "barrett87_mul32"},
      {78, 80, CPU_SIEVE, "95bit_mul32", "95bit_mul32"},
      {78, 80, GPU_SIEVE, "95bit_mul32_gs", "95bit_mul32_gs"},
      {77, 79, CPU_SIEVE, "barrett79_mul32", "barrett79_mul32"},
      // One-bit stages that several Barrett kernels fit: the list's order decides.
      {77, 78, CPU_SIEVE, "barrett87_mul32", "barrett87_mul32"},
      {77, 78, GPU_SIEVE, "barrett87_mul32_gs", "barrett87_mul32_gs"},
      {86, 87, CPU_SIEVE, "barrett87_mul32", "barrett87_mul32"},
      {65, 66, GPU_SIEVE, "barrett76_mul32_gs", "barrett76_mul32_gs"},
      {87, 88, CPU_SIEVE, "barrett88_mul32", "barrett88_mul32"},
      {90, 91, CPU_SIEVE, "barrett92_mul32", "barrett92_mul32"},
      {90, 91, GPU_SIEVE, "barrett92_mul32_gs", "barrett92_mul32_gs"},
      {92, 93, CPU_SIEVE, "95bit_mul32", "95bit_mul32"},
      {94, 95, GPU_SIEVE, "95bit_mul32_gs", "95bit_mul32_gs"},
      {63, 64, CPU_SIEVE, "71bit_mul24", "75bit_mul32"},  // barrett76 needs bit_min 64
      {72, 75, CPU_SIEVE, "barrett76_mul32", "barrett76_mul32"},
      {60, 61, GPU_SIEVE_EXPONENT_TOO_SMALL, "71bit_mul24", "75bit_mul32"},
      {76, 77, GPU_SIEVE_EXPONENT_TOO_SMALL, "barrett77_mul32", "barrett87_mul32"},
      {95, 96, CPU_SIEVE, "UNKNOWN kernel", "UNKNOWN kernel"},
      {95, 96, GPU_SIEVE, "UNKNOWN kernel", "UNKNOWN kernel"},
  };
  for (const choice_case& c : cases) {
    EXPECT_EQ(chosen(c, 1), c.cc1) << c.bit_min << " to " << c.bit_max << ", sieve " << c.sieving;
    EXPECT_EQ(chosen(c, 3), c.later) << c.bit_min << " to " << c.bit_max << ", sieve " << c.sieving;
  }
}

// Over every stage up to 96 bits the choice is a possible kernel, a GPU-sieve
// one exactly when the sieve is usable, and none only above 95 bits.
TEST(AutomaticKernel, AlwaysPossibleAndOfTheRightSieve) {
  for (sieve s : {CPU_SIEVE, GPU_SIEVE, GPU_SIEVE_EXPONENT_TOO_SMALL}) {
    for (int cc : {1, 2, 5}) {
      for (int bit_min = 1; bit_min < 96; ++bit_min) {
        for (int bit_max = bit_min + 1; bit_max <= 96; ++bit_max) {
          const auto m = stage(bit_min, bit_max, s, cc);
          const int kernel = automatic_kernel(m.get());
          // The 95-bit kernels take any stage from bit 1 up to 95, so only a higher bit_max leaves
          // no kernel.
          if (bit_max > 95) {
            EXPECT_EQ(kernel, KERNEL_UNKNOWN);
            continue;
          }
          ASSERT_EQ(kernel_possible(kernel, m.get()), 1) << bit_min << " to " << bit_max;
          // The GPU-sieve ids form one block at the end of the numbering, so a single comparison
          // tells the two groups apart.
          EXPECT_EQ(kernel >= KERNEL_75BIT_MUL32_GS, s == GPU_SIEVE) << bit_min << " to " << bit_max;
          // The 71-bit kernel is still possible on later devices, as the limits test below shows;
          // only the automatic order leaves it out.
          if (cc != 1) {
            EXPECT_NE(kernel, KERNEL_71BIT_MUL24);
          }
        }
      }
    }
  }
}

// One row covers a CPU-sieve kernel and its GPU-sieve twin, since both must have the same bit
// limits. one_bit_stage means bit_max must be bit_min + 1.
struct limit_row {
  int cpu_id;
  int gs_id;  // KERNEL_UNKNOWN: none
  int bit_min_at_least;
  int bit_max_at_most;
  bool one_bit_stage;
};

// The kernels' rows, tried at and just beyond each limit.
TEST(KernelPossible, BitLimitsOfEveryKernel) {
  const limit_row rows[] = {
      {KERNEL_71BIT_MUL24, KERNEL_UNKNOWN, 1, 71, false},
      {KERNEL_75BIT_MUL32, KERNEL_75BIT_MUL32_GS, 1, 75, false},
      {KERNEL_95BIT_MUL32, KERNEL_95BIT_MUL32_GS, 1, 95, false},
      {KERNEL_BARRETT76_MUL32, KERNEL_BARRETT76_MUL32_GS, 64, 76, false},
      {KERNEL_BARRETT77_MUL32, KERNEL_BARRETT77_MUL32_GS, 64, 77, false},
      {KERNEL_BARRETT79_MUL32, KERNEL_BARRETT79_MUL32_GS, 64, 79, false},
      {KERNEL_BARRETT87_MUL32, KERNEL_BARRETT87_MUL32_GS, 65, 87, true},
      {KERNEL_BARRETT88_MUL32, KERNEL_BARRETT88_MUL32_GS, 65, 88, true},
      {KERNEL_BARRETT92_MUL32, KERNEL_BARRETT92_MUL32_GS, 65, 92, true},
  };
  for (const limit_row& r : rows) {
    for (int bit_min = 1; bit_min < 96; ++bit_min) {
      for (int bit_max = bit_min + 1; bit_max <= 97; ++bit_max) {
        // For the barrett87 row, 86 to 87 fits, 85 to 87 fails as a two-bit stage, 64 to 65 fails
        // on bit_min and 87 to 88 on bit_max.
        const bool fits = bit_min >= r.bit_min_at_least && bit_max <= r.bit_max_at_most &&
                          (!r.one_bit_stage || bit_max == bit_min + 1);
        // Both device generations must give the same answer: the limits do not depend on the
        // device.
        for (int cc : {1, 2}) {
          const auto cpu = stage(bit_min, bit_max, CPU_SIEVE, cc);
          const auto gpu = stage(bit_min, bit_max, GPU_SIEVE, cc);
          const auto too_small = stage(bit_min, bit_max, GPU_SIEVE_EXPONENT_TOO_SMALL, cc);
          ASSERT_EQ(kernel_possible(r.cpu_id, cpu.get()), fits ? 1 : 0) << r.cpu_id << ": " << bit_min << "-" << bit_max;
          // A CPU-sieve kernel stays possible while the GPU sieve is on, so preferring the
          // GPU-sieve kernels is up to automatic_kernel, not to these limits.
          ASSERT_EQ(kernel_possible(r.cpu_id, gpu.get()), fits ? 1 : 0);
          if (r.gs_id == KERNEL_UNKNOWN) continue;
          ASSERT_EQ(kernel_possible(r.gs_id, gpu.get()), fits ? 1 : 0) << r.gs_id << ": " << bit_min << "-" << bit_max;
          // A GPU-sieve kernel is refused even within its bit limits when the sieve is off or the
          // exponent is below the minimum.
          ASSERT_EQ(kernel_possible(r.gs_id, cpu.get()), 0);
          ASSERT_EQ(kernel_possible(r.gs_id, too_small.get()), 0);
        }
      }
    }
  }
}

// The stage fits real kernels such as the 75-bit ones, so a 0 here comes from the id alone. 18 is
// the first id past the last kernel.
TEST(KernelPossible, NoKernelForUnknownIds) {
  const auto m = stage(60, 61, GPU_SIEVE);
  for (int id : {0, -1, 18, 1000}) EXPECT_EQ(kernel_possible(id, m.get()), 0) << id;
}

}  // namespace
