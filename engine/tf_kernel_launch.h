// Host entries that launch the CPU-sieve trial-factoring kernels and the two
// mul32 GPU-sieve kernels: one block of THREADS_PER_BLOCK threads per 256
// candidates (CPU sieve) or per bits_to_process bits (GPU sieve, on the
// default stream with the k_deltas list as dynamic shared memory). Class
// drivers call these from plain C++; the kernels themselves live in the units
// tf_72bit, tf_96bit (built as the 95- and the 75-bit unit) and tf_barrett96.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/runtime.h"
#include "engine/int_types.h"

void launch_velkor_71(unsigned grid, dev_stream_t stream, uint32_t exp, int72 k, uint32_t* k_tab, int shiftcount,
                      int144 b, uint32_t* RES);

void launch_velkor_75(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab, int shiftcount,
                      int192 b, uint32_t* RES);
void launch_velkor_95(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab, int shiftcount,
                      int192 b, uint32_t* RES);

void launch_velkor_barrett76(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab,
                             int shiftcount, int192 b, uint32_t* RES);
void launch_velkor_barrett77(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab,
                             int shiftcount, int192 b, uint32_t* RES);
void launch_velkor_barrett79(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab,
                             int shiftcount, int192 b, uint32_t* RES);
void launch_velkor_barrett87(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab,
                             int shiftcount, int192 b, uint32_t* RES, int bit_max64);
void launch_velkor_barrett88(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab,
                             int shiftcount, int192 b, uint32_t* RES, int bit_max64);
void launch_velkor_barrett92(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab,
                             int shiftcount, int192 b, uint32_t* RES, int bit_max64);

void launch_velkor_75_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base, uint32_t* bit_array,
                         uint32_t bits_to_process, int shiftcount, int192 b, uint32_t* RES);
void launch_velkor_95_gs(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base, uint32_t* bit_array,
                         uint32_t bits_to_process, int shiftcount, int192 b, uint32_t* RES);
// The two GPU-sieve kernels' handles for the runtime's per-kernel queries.
const void* velkor_75_gs_handle();
const void* velkor_95_gs_handle();
