// The time a stage took, printed after its result line: the time since the
// start (or since a restart, with the estimated total) in days, hours,
// minutes and seconds.
#pragma once

#include <cstdint>

// elapsed_ms: whole milliseconds of this call; restart_count: needed classes
// a resumed checkpoint already covered (0 without a resume).
void print_time_summary(uint64_t elapsed_ms, int32_t restart_count);
