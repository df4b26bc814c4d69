// The one table from kernel_id to what its class driver needs: which sieve
// feeds the kernel, the word width of its k base and factors, whether it takes
// bit_max64, its launcher and its class driver. Drivers and the stage driver
// look a kernel up here instead of switching on its id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/runtime.h"
#include "engine/class_driver.h"
#include "engine/int_types.h"

enum class sieve_form { none, cpu, gpu };

// Launchers with one signature per form and word width. Those of kernels
// without bit_max64 take it too and drop it, so a driver calls every member
// of its family alike.
using cpu24_launcher_t = void (*)(unsigned grid, dev_stream_t stream, uint32_t exp, int72 k, uint32_t* k_tab,
                                  int shiftcount, int144 b, uint32_t* RES);
using cpu32_launcher_t = void (*)(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab,
                                  int shiftcount, int192 b, uint32_t* RES, int bit_max64);
using gs_launcher_t = void (*)(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base, uint32_t* bit_array,
                               uint32_t bits_to_process, int shiftcount, int192 b, uint32_t* RES, int bit_max64);

struct kernel_entry {
  sieve_form form;
  int word_bits;                  // 24: int72/int144 and 24-bit RES words; 32 otherwise
  bool takes_bit_max64;           // the one-bit-stage Barrett kernels
  cpu24_launcher_t launch_cpu24;  // set for the 71-bit kernel only
  cpu32_launcher_t launch_cpu32;  // set for the other CPU-sieve kernels
  gs_launcher_t launch_gs;        // set for the GPU-sieve kernels
  class_driver_t driver;          // nullptr until the driver is built
  const void* (*handle)();        // GPU-sieve kernels: the kernel for the dev_func_* queries
};

// The entry of a kernel id; ids outside 1..17 get an entry with no kernel.
const kernel_entry& kernel_table_entry(int id);
