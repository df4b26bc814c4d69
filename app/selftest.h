// The self-test: trial-factors known factors with every kernel that can take
// their bit level and prints the statistics and the verdict.
#pragma once

#include <cstdint>

struct mystuff_t;

#define SELFTEST_FULL 0   // every row of the table, with the per-kernel table
#define SELFTEST_SHORT 1  // the nine rows run at every start-up

// Runs the self-test of the given type with the stage driver tf. Returns 0
// when every call passed, 1 when one did not, RET_CUDA_ERROR at once on a
// device error.
int selftest(mystuff_t* mystuff, int type);

// The same with the stage driver passed in, so that the counting and the
// report can be driven by a recording stand-in.
using selftest_stage_fn = int (*)(mystuff_t* mystuff, int class_hint, uint64_t k_hint, int kernel);
int selftest_with(mystuff_t* mystuff, int type, selftest_stage_fn run_stage);
