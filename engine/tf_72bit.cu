// The 71-bit trial-factoring kernel (CPU sieve, 24-bit words): one thread per
// k table entry, the arithmetic of tf_72bit_core.h, factors reported in
// 24-bit RES words.
#include "device/launch.h"
#include "engine/tf_72bit_core.h"
#include "engine/tf_cpu_kernel.h"
#include "engine/tf_kernel_launch.h"

VK_KERNEL(velkor_71, uint32_t exp, int72 k, uint32_t* k_tab, int shiftcount, int144 b, uint32_t* RES) {
  cpu_sieve_kernel_body<tf_71_test>(VK_BLOCK, exp, k, k_tab, shiftcount, b, RES, 0);
}

void launch_velkor_71(unsigned grid, dev_stream_t stream, uint32_t exp, int72 k, uint32_t* k_tab, int shiftcount,
                      int144 b, uint32_t* RES) {
  dev_launch(velkor_71, grid, THREADS_PER_BLOCK, 0, stream, exp, k, k_tab, shiftcount, b, RES);
}
