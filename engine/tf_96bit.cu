// The mul32 trial-factoring kernels of one width, in the CPU-sieve and the
// GPU-sieve form (tf_96bit_core.h for the arithmetic, gs_kernel.h for the
// GPU-sieve body). Built as the 95-bit unit; tf_75bit.cu builds it again with
// TF_96BIT_WIDTH 75.
#include "device/launch.h"
#include "engine/gs_kernel.h"
#include "engine/tf_96bit_core.h"
#include "engine/tf_cpu_kernel.h"
#include "engine/tf_kernel_launch.h"

#ifndef TF_96BIT_WIDTH
#define TF_96BIT_WIDTH 95
#endif

#define TF_96BIT_PASTE(a, b, c) a##b##c
#define TF_96BIT_EXPAND_PASTE(a, b, c) TF_96BIT_PASTE(a, b, c)  // expands the width first
#define TF_96BIT_NAME(prefix, suffix) TF_96BIT_EXPAND_PASTE(prefix, TF_96BIT_WIDTH, suffix)

using tf_96bit_unit_test = tf_mul32_test<TF_96BIT_WIDTH>;

VK_KERNEL(TF_96BIT_NAME(velkor_, ), uint32_t exp, int96 k, uint32_t* k_tab, int shiftcount, int192 b,
          uint32_t* RES) {
  cpu_sieve_kernel_body<tf_96bit_unit_test>(VK_BLOCK, exp, k, k_tab, shiftcount, b, RES, 0);
}

VK_KERNEL(TF_96BIT_NAME(velkor_, _gs), uint32_t exp, int96 k_base, uint32_t* bit_array,
          uint32_t bits_to_process, int shiftcount, int192 b, uint32_t* RES) {
  gs_kernel_body<tf_96bit_unit_test>(VK_BLOCK, exp, k_base, bit_array, bits_to_process, shiftcount, b, RES, 0);
}

void TF_96BIT_NAME(launch_velkor_, )(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab,
                                     int shiftcount, int192 b, uint32_t* RES) {
  dev_launch(TF_96BIT_NAME(velkor_, ), grid, THREADS_PER_BLOCK, 0, stream, exp, k, k_tab, shiftcount, b, RES);
}

void TF_96BIT_NAME(launch_velkor_, _gs)(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base,
                                        uint32_t* bit_array, uint32_t bits_to_process, int shiftcount, int192 b,
                                        uint32_t* RES) {
  dev_allow_dynamic_shared(TF_96BIT_NAME(velkor_, _gs), shared_bytes);
  dev_launch(TF_96BIT_NAME(velkor_, _gs), grid, THREADS_PER_BLOCK, shared_bytes, nullptr, exp, k_base, bit_array,
             bits_to_process, shiftcount, b, RES);
}

const void* TF_96BIT_NAME(velkor_, _gs_handle)() { return dev_kernel_handle(TF_96BIT_NAME(velkor_, _gs)); }
