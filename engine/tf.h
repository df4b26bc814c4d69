// The stage driver: trial-factors one stage of the current assignment class
// by class, with checkpoints, stop requests and the stage's result line.
#pragma once

#include <cstdint>

struct mystuff_t;

// Verdicts of tf in the self-test modes.
#define RET_SELFTEST_PASSED 0
#define RET_SELFTEST_NO_FACTOR 1
#define RET_SELFTEST_WRONG_FACTOR 2

// Factors mystuff->exponent from 2^bit_min to 2^bit_max_stage. class_hint and
// k_hint name a known factor's class and k (self-test modes; 0 otherwise);
// kernel is a kernel_id, KERNEL_UNKNOWN for the automatic choice. Returns the
// factor count (normal mode), a self-test verdict, RET_CUDA_ERROR (also for a
// kernel without a class driver), RET_QUIT, or -1 for an invalid mode. k = 0
// (q = 1) is never tested.
int tf(mystuff_t* mystuff, int class_hint, uint64_t k_hint, int kernel);
