// Display names of the kernel identifiers, indexed by id.
#include "engine/kernel_id.h"

namespace {
// Turns a kernel id into printable text by one array read. Only a string's position ties it to its
// id, and a row left out at the end would become a null pointer without a compile error.
const char* const display_names[KERNEL_ID_COUNT] = {
    "UNKNOWN kernel",     "71bit_mul24",        "75bit_mul32",        "95bit_mul32",
    "barrett76_mul32",    "barrett77_mul32",    "barrett79_mul32",    "barrett87_mul32",
    "barrett88_mul32",    "barrett92_mul32",    "75bit_mul32_gs",     "95bit_mul32_gs",
    "barrett76_mul32_gs", "barrett77_mul32_gs", "barrett79_mul32_gs", "barrett87_mul32_gs",
    "barrett88_mul32_gs", "barrett92_mul32_gs",
};
}  // namespace

const char* kernel_display_name(int id) {
  // Ids such as -1 or 18 read row 0, never past the array.
  return id > KERNEL_UNKNOWN && id < KERNEL_ID_COUNT ? display_names[id] : display_names[KERNEL_UNKNOWN];
}
