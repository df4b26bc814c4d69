// Multiword unsigned integers passed by value to the kernels, least
// significant word first. int72/int144 hold 24 bits per word (the upper 8 bits
// are 0), int96/int192 hold 32.
#pragma once

#include <cstdint>

struct int72 {
  uint32_t limb0, limb1, limb2;
};

struct int144 {
  uint32_t limb0, limb1, limb2, limb3, limb4, limb5;
};

struct int96 {
  uint32_t limb0, limb1, limb2;
};

struct int192 {
  uint32_t limb0, limb1, limb2, limb3, limb4, limb5;
};
