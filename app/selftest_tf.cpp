// The self-test bound to the real stage driver; kept apart from the counting
// so that the tests of the counting need no engine.
#include "app/selftest.h"
#include "engine/tf.h"

int selftest(mystuff_t* mystuff, int type) { return selftest_with(mystuff, type, tf); }
