// Host entries that launch the six GPU-sieve Barrett kernels of the unit
// tf_barrett96_gs: one block of THREADS_PER_BLOCK threads per bits_to_process
// bits of the bit array, on the default stream, with shared_bytes of dynamic
// shared memory for the k_deltas list. Class drivers call these from plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/int_types.h"

void launch_velkor_barrett76_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base,
                                uint32_t* bit_array, uint32_t bits_to_process, int shiftcount, int192 b_preinit,
                                uint32_t* RES);
void launch_velkor_barrett77_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base,
                                uint32_t* bit_array, uint32_t bits_to_process, int shiftcount, int192 b_preinit,
                                uint32_t* RES);
void launch_velkor_barrett79_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base,
                                uint32_t* bit_array, uint32_t bits_to_process, int shiftcount, int192 b_preinit,
                                uint32_t* RES);
void launch_velkor_barrett87_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base,
                                uint32_t* bit_array, uint32_t bits_to_process, int shiftcount, int192 b_preinit,
                                uint32_t* RES, int bit_max64);
void launch_velkor_barrett88_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base,
                                uint32_t* bit_array, uint32_t bits_to_process, int shiftcount, int192 b_preinit,
                                uint32_t* RES, int bit_max64);
void launch_velkor_barrett92_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base,
                                uint32_t* bit_array, uint32_t bits_to_process, int shiftcount, int192 b_preinit,
                                uint32_t* RES, int bit_max64);

// The kernels' handles for the runtime's per-kernel queries (dev_func_*).
const void* velkor_barrett76_gs_handle();
const void* velkor_barrett77_gs_handle();
const void* velkor_barrett79_gs_handle();
const void* velkor_barrett87_gs_handle();
const void* velkor_barrett88_gs_handle();
const void* velkor_barrett92_gs_handle();
