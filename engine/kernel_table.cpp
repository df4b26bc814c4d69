// The kernel table, indexed by kernel_id. Launchers of kernels without
// bit_max64 sit behind adaptors that drop it.
#include "engine/kernel_table.h"

#include "engine/cpu_class_driver.h"
#include "engine/gs_class_driver.h"
#include "engine/kernel_id.h"
#include "engine/tf_barrett96_gs.h"
#include "engine/tf_kernel_launch.h"

namespace {

// Builds one constant row per kernel id and hands out references to it, so that a launcher, its
// traits and its class driver are found by one lookup. The CPU and GPU row helpers fill one
// launcher slot and leave the other two null; form and word_bits together tell a caller which slot
// it may call. Launchers without bit_max64 are wrapped at compile time in an adaptor with their
// family's full signature, so all pointers in a slot are called alike.
template <auto launch>
void cpu32_without_bit_max64(unsigned grid, dev_stream_t stream, uint32_t exp, int96 k, uint32_t* k_tab, int shiftcount,
                             int192 b, uint32_t* RES, int) {
  launch(grid, stream, exp, k, k_tab, shiftcount, b, RES);
}

// The launcher is a template argument, so each instantiation is a plain function whose address
// fits gs_launcher_t.
template <auto launch>
void gs_without_bit_max64(unsigned grid, size_t shared_bytes, uint32_t exp, int96 k_base, uint32_t* bit_array,
                          uint32_t bits_to_process, int shiftcount, int192 b, uint32_t* RES, int) {
  launch(grid, shared_bytes, exp, k_base, bit_array, bits_to_process, shiftcount, b, RES);
}

// All pointers are null here, so a caller must check form, or the pointer itself, before calling
// through the entry.
constexpr kernel_entry no_kernel() { return {sieve_form::none, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr}; }

constexpr kernel_entry cpu24(cpu24_launcher_t launch, class_driver_t driver) {
  return {sieve_form::cpu, 24, false, launch, nullptr, nullptr, driver, nullptr};
}

// takes_bit_max64 must be kept in step with launch by hand: wrapped and direct launchers have the
// same type, so the compiler accepts a mismatch.
constexpr kernel_entry cpu32(cpu32_launcher_t launch, bool takes_bit_max64, class_driver_t driver) {
  return {sieve_form::cpu, 32, takes_bit_max64, nullptr, launch, nullptr, driver, nullptr};
}

// handle is stored uncalled; the kernel's address is obtained only when a user of the entry calls
// it.
constexpr kernel_entry gs(gs_launcher_t launch, bool takes_bit_max64, class_driver_t driver,
                          const void* (*handle)()) {
  return {sieve_form::gpu, 32, takes_bit_max64, nullptr, nullptr, launch, driver, handle};
}

// Row i is kernel id i.
const kernel_entry table[KERNEL_ID_COUNT] = {
    no_kernel(),                                                                            // 0
    cpu24(launch_velkor_71, run_class_71),                                                  // 1
    cpu32(cpu32_without_bit_max64<launch_velkor_75>, false, run_class_75),                  // 2
    cpu32(cpu32_without_bit_max64<launch_velkor_95>, false, run_class_95),                  // 3
    cpu32(cpu32_without_bit_max64<launch_velkor_barrett76>, false, run_class_barrett76),    // 4
    cpu32(cpu32_without_bit_max64<launch_velkor_barrett77>, false, run_class_barrett77),    // 5
    cpu32(cpu32_without_bit_max64<launch_velkor_barrett79>, false, run_class_barrett79),    // 6
    cpu32(launch_velkor_barrett87, true, run_class_barrett87),                              // 7
    cpu32(launch_velkor_barrett88, true, run_class_barrett88),                              // 8
    cpu32(launch_velkor_barrett92, true, run_class_barrett92),                              // 9
    // 10
    gs(gs_without_bit_max64<launch_velkor_75_gs>, false, run_class_75_gs,
       velkor_75_gs_handle),
    // 11
    gs(gs_without_bit_max64<launch_velkor_95_gs>, false, run_class_95_gs,
       velkor_95_gs_handle),
    // 12
    gs(gs_without_bit_max64<launch_velkor_barrett76_gs>, false, run_class_barrett76_gs,
       velkor_barrett76_gs_handle),
    // 13
    gs(gs_without_bit_max64<launch_velkor_barrett77_gs>, false, run_class_barrett77_gs,
       velkor_barrett77_gs_handle),
    // 14
    gs(gs_without_bit_max64<launch_velkor_barrett79_gs>, false, run_class_barrett79_gs,
       velkor_barrett79_gs_handle),
    // 15
    gs(launch_velkor_barrett87_gs, true, run_class_barrett87_gs,
       velkor_barrett87_gs_handle),
    // 16
    gs(launch_velkor_barrett88_gs, true, run_class_barrett88_gs,
       velkor_barrett88_gs_handle),
    // 17
    gs(launch_velkor_barrett92_gs, true, run_class_barrett92_gs,
       velkor_barrett92_gs_handle),
};
// Ties the last id to the array size (17 == 18 - 1). It can't detect swapped rows, and a missing
// last row would be zero-filled, which reads as sieve_form::none.
static_assert(KERNEL_BARRETT92_MUL32_GS == KERNEL_ID_COUNT - 1, "one table row per kernel id, in id order");

}  // namespace

const kernel_entry& kernel_table_entry(int id) {
  return id > KERNEL_UNKNOWN && id < KERNEL_ID_COUNT ? table[id] : table[KERNEL_UNKNOWN];
}
