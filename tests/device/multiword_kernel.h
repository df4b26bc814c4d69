// Interface of the multiword test kernel, which is compiled once per vector
// width into its own test program. Layout is word-major: word w of thread i
// sits at [w * n + i] for n threads, so that the thread loop reads and writes
// contiguous lanes.
#pragma once

#include <cstdint>

// Per thread: a = words 0..2 and b = words 3..5, least significant first.
inline constexpr unsigned MULTIWORD_IN_WORDS = 6;

// Per thread, in order: a + b (4 words, the last the carry out), |a - b|
// (3 words), max(a, b) (3 words), umulhi(a0, b0) and umulhi(a2, b1), and
// x * 2^DOUBLINGS mod m (3 words) for x = a mod 2^94 and m = b mod 2^94 + 2^94.
inline constexpr unsigned MULTIWORD_OUT_WORDS = 15;
inline constexpr unsigned MULTIWORD_DOUBLINGS = 8;

// Runs the kernel over grid * block threads on the default stream.
void run_multiword_kernel(const uint32_t* d_in, uint32_t* d_out, unsigned grid, unsigned block);
