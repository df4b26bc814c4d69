// A class driver trial-factors one residue class of k for the current stage:
// k from k_min (the stage's k_min plus the class) up to k_max, in steps of
// NUM_CLASSES. It prints the class's progress line and factors and returns the
// number of factors found.
#pragma once

#include <cstdint>

struct mystuff_t;

using class_driver_t = int (*)(mystuff_t* mystuff, uint64_t k_min, uint64_t k_max);

// The driver of a kernel id; nullptr for ids without a built driver.
class_driver_t class_driver_for(int kernel_id);
