// The six Barrett trial-factoring kernels in their CPU-sieve form: one thread
// per k table entry, the arithmetic of tf_barrett96_core.h. The 87-, 88- and
// 92-bit kernels take bit_max64 last.
#include "device/launch.h"
#include "engine/tf_barrett96_core.h"
#include "engine/tf_cpu_kernel.h"
#include "engine/tf_kernel_launch.h"

#define TF_BARRETT_KERNEL(width)                                                                               \
  VK_KERNEL(velkor_barrett##width, uint32_t exp, int96 k, uint32_t* k_tab, int shiftcount, int192 b,          \
            uint32_t* RES) {                                                                                   \
    cpu_sieve_kernel_body<tf_barrett##width##_test>(VK_BLOCK, exp, k, k_tab, shiftcount, b, RES, 0);          \
  }                                                                                                            \
  void launch_velkor_barrett##width(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab, \
                                    int shiftcount, int192 b, uint32_t* RES) {                                 \
    dev_launch(velkor_barrett##width, grid, THREADS_PER_BLOCK, 0, stream, exp, k, k_tab, shiftcount, b, RES);  \
  }

#define TF_BARRETT_KERNEL_ONE_BIT(width)                                                                       \
  VK_KERNEL(velkor_barrett##width, uint32_t exp, int96 k, uint32_t* k_tab, int shiftcount, int192 b,          \
            uint32_t* RES, int bit_max64) {                                                                    \
    cpu_sieve_kernel_body<tf_barrett##width##_test>(VK_BLOCK, exp, k, k_tab, shiftcount, b, RES, bit_max64);  \
  }                                                                                                            \
  void launch_velkor_barrett##width(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab, \
                                    int shiftcount, int192 b, uint32_t* RES, int bit_max64) {                  \
    dev_launch(velkor_barrett##width, grid, THREADS_PER_BLOCK, 0, stream, exp, k, k_tab, shiftcount, b, RES,   \
               bit_max64);                                                                                     \
  }

TF_BARRETT_KERNEL(76)
TF_BARRETT_KERNEL(77)
TF_BARRETT_KERNEL(79)
TF_BARRETT_KERNEL_ONE_BIT(87)
TF_BARRETT_KERNEL_ONE_BIT(88)
TF_BARRETT_KERNEL_ONE_BIT(92)
