// Which kernels can run the current stage (exponent, bit_min, bit_max_stage,
// GPU sieve), and the kernel a stage gets when none is asked for.
#pragma once

struct mystuff_t;

// 1 when the kernel id can run the stage in mystuff, else 0 (always 0 for
// KERNEL_UNKNOWN and ids outside 1..17).
int kernel_possible(int kernel, const mystuff_t* mystuff);

// The first possible kernel in the preference order of the device generation
// (GPU-sieve kernels first when the GPU sieve can take the exponent);
// KERNEL_UNKNOWN when none fits.
int automatic_kernel(const mystuff_t* mystuff);
