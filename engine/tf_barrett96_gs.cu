// The six Barrett trial-factoring kernels in their GPU-sieve form: each block
// tests the candidates that survived in its part of the sieve's bit array
// (gs_kernel.h) with the Barrett arithmetic of its width
// (tf_barrett96_core.h), and the host entries that launch them. The 87-, 88-
// and 92-bit kernels take bit_max64 last.
#include "device/launch.h"
#include "engine/gs_kernel.h"
#include "engine/tf_barrett96_core.h"
#include "engine/tf_barrett96_gs.h"

#define TF_BARRETT_GS_KERNEL(width)                                                                            \
  VK_KERNEL(velkor_barrett##width##_gs, uint32_t exp, int96 k_base, uint32_t* bit_array,                      \
            uint32_t bits_to_process, int shiftcount, int192 b_preinit, uint32_t* RES) {                       \
    gs_kernel_body<tf_barrett##width##_test>(VK_BLOCK, exp, k_base, bit_array, bits_to_process, shiftcount,   \
                                             b_preinit, RES, 0);                                               \
  }                                                                                                            \
  void launch_velkor_barrett##width##_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base,       \
                                         uint32_t* bit_array, uint32_t bits_to_process, int shiftcount,        \
                                         int192 b_preinit, uint32_t* RES) {                                    \
    dev_allow_dynamic_shared(velkor_barrett##width##_gs, shared_bytes);                                      \
    dev_launch(velkor_barrett##width##_gs, grid, THREADS_PER_BLOCK, shared_bytes, nullptr, exp, k_base,       \
               bit_array, bits_to_process, shiftcount, b_preinit, RES);                                        \
  }                                                                                                            \
  const void* velkor_barrett##width##_gs_handle() { return dev_kernel_handle(velkor_barrett##width##_gs); }

#define TF_BARRETT_GS_KERNEL_ONE_BIT(width)                                                                    \
  VK_KERNEL(velkor_barrett##width##_gs, uint32_t exp, int96 k_base, uint32_t* bit_array,                      \
            uint32_t bits_to_process, int shiftcount, int192 b_preinit, uint32_t* RES, int bit_max64) {        \
    gs_kernel_body<tf_barrett##width##_test>(VK_BLOCK, exp, k_base, bit_array, bits_to_process, shiftcount,   \
                                             b_preinit, RES, bit_max64);                                       \
  }                                                                                                            \
  void launch_velkor_barrett##width##_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base,       \
                                         uint32_t* bit_array, uint32_t bits_to_process, int shiftcount,        \
                                         int192 b_preinit, uint32_t* RES, int bit_max64) {                     \
    dev_allow_dynamic_shared(velkor_barrett##width##_gs, shared_bytes);                                      \
    dev_launch(velkor_barrett##width##_gs, grid, THREADS_PER_BLOCK, shared_bytes, nullptr, exp, k_base,       \
               bit_array, bits_to_process, shiftcount, b_preinit, RES, bit_max64);                             \
  }                                                                                                            \
  const void* velkor_barrett##width##_gs_handle() { return dev_kernel_handle(velkor_barrett##width##_gs); }

TF_BARRETT_GS_KERNEL(76)
TF_BARRETT_GS_KERNEL(77)
TF_BARRETT_GS_KERNEL(79)
TF_BARRETT_GS_KERNEL_ONE_BIT(87)
TF_BARRETT_GS_KERNEL_ONE_BIT(88)
TF_BARRETT_GS_KERNEL_ONE_BIT(92)
