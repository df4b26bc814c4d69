// Identifiers of the seventeen trial-factoring kernels and their display
// names ("UNKNOWN kernel" for 0 and for anything outside 1..17).
#pragma once

enum kernel_id : int {
  KERNEL_UNKNOWN = 0,
  KERNEL_71BIT_MUL24 = 1,
  KERNEL_75BIT_MUL32 = 2,
  KERNEL_95BIT_MUL32 = 3,
  KERNEL_BARRETT76_MUL32 = 4,
  KERNEL_BARRETT77_MUL32 = 5,
  KERNEL_BARRETT79_MUL32 = 6,
  KERNEL_BARRETT87_MUL32 = 7,
  KERNEL_BARRETT88_MUL32 = 8,
  KERNEL_BARRETT92_MUL32 = 9,
  KERNEL_75BIT_MUL32_GS = 10,
  KERNEL_95BIT_MUL32_GS = 11,
  KERNEL_BARRETT76_MUL32_GS = 12,
  KERNEL_BARRETT77_MUL32_GS = 13,
  KERNEL_BARRETT79_MUL32_GS = 14,
  KERNEL_BARRETT87_MUL32_GS = 15,
  KERNEL_BARRETT88_MUL32_GS = 16,
  KERNEL_BARRETT92_MUL32_GS = 17,
};

inline constexpr int KERNEL_ID_COUNT = 18;  // 0..17

const char* kernel_display_name(int id);
