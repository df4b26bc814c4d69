// A candidate's k from its base and its offset in a table or bit array:
// k = k_base + offset * NUM_CLASSES, in the kernels' multiword records.
#pragma once

#include <cstdint>

#include "app/params.h"
#include "device/kernel.h"
#include "engine/int_types.h"

// The carry goes into the top word; exact while offset * NUM_CLASSES fits 64
// bits (offsets below 2^51, far beyond any table or bit array). The carry is
// read off the sum's top bit and its operands' (SSE2 has no compare of 64-bit
// lanes).
VK_HOST_DEVICE int96 k_plus_offset(int96 k, uint64_t offset) {
  const uint64_t add = offset * NUM_CLASSES;
  const uint64_t k_low = static_cast<uint64_t>(k.limb1) << 32 | k.limb0;
  const uint64_t low = k_low + add;
  const uint32_t carry = static_cast<uint32_t>(((k_low & add) | ((k_low | add) & ~low)) >> 63);
  return int96{static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32), k.limb2 + carry};
}

// The same on 24-bit words.
VK_HOST_DEVICE int72 k_plus_offset(int72 k, uint32_t offset) {
  const uint64_t c0 = static_cast<uint64_t>(k.limb0) + static_cast<uint64_t>(offset) * NUM_CLASSES;
  const uint64_t c1 = k.limb1 + (c0 >> 24);
  return int72{static_cast<uint32_t>(c0) & 0xFFFFFFu, static_cast<uint32_t>(c1) & 0xFFFFFFu,
               k.limb2 + static_cast<uint32_t>(c1 >> 24)};
}
