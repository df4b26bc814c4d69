// velkor-64 with a stage driver that reports a wrong factor on the eighth
// call and passes every other: the program as a user runs it, with one
// self-test case failing. Linking this tf keeps the engine's out.
#include <cstdint>

#include "app/startup.h"
#include "engine/tf.h"

int tf(mystuff_t*, int, uint64_t, int) {
  static int calls = 0;
  return ++calls == 8 ? RET_SELFTEST_WRONG_FACTOR : RET_SELFTEST_PASSED;
}

int main(int argc, char** argv) { return velkor_main(argc, argv); }
