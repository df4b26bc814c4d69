// The 75-bit unit: tf_96bit.cu built a second time, for candidates below 2^75
// (velkor_75, velkor_75_gs).
#define TF_96BIT_WIDTH 75
#include "engine/tf_96bit.cu"
