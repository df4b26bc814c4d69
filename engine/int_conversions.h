// Host conversions between plain integers and the kernels' multiword records:
// a 64-bit k into int96 or int72 (24-bit words), and a factor reported in
// RES (three words, most significant first, 24- or 32-bit) into int192.
#pragma once

#include <cstdint>

#include "engine/int_types.h"

inline int96 k_to_int96(uint64_t k) {
  return int96{static_cast<uint32_t>(k), static_cast<uint32_t>(k >> 32), 0};
}

inline int72 k_to_int72(uint64_t k) {
  return int72{static_cast<uint32_t>(k & 0xFFFFFF), static_cast<uint32_t>((k >> 24) & 0xFFFFFF),
               static_cast<uint32_t>(k >> 48)};
}

// h, m, l: 24-bit words of the 71-bit kernel.
inline int192 res24_to_int192(uint32_t h, uint32_t m, uint32_t l) {
  return int192{l + (m << 24), (m >> 8) + (h << 16), h >> 16, 0, 0, 0};
}

inline int192 res32_to_int192(uint32_t h, uint32_t m, uint32_t l) { return int192{l, m, h, 0, 0, 0}; }
