// After a resume the total is extrapolated from the share of needed classes
// this call ran. The estimate decides which pieces both lines show, so the
// two lines line up.
#include "engine/time_summary.h"

#include <cstdio>

#include "app/params.h"

namespace {

using ull = unsigned long long;

void print_duration(uint64_t ms, uint64_t estimate) {
  if (estimate > 86400000) std::printf("%llud ", static_cast<ull>(ms / 86400000));
  if (estimate > 3600000) std::printf("%2lluh ", static_cast<ull>((ms / 3600000) % 24));
  if (estimate > 60000) std::printf("%2llum ", static_cast<ull>((ms / 60000) % 60));
  std::printf("%2llu.%03llus\n", static_cast<ull>((ms / 1000) % 60), static_cast<ull>(ms % 1000));
}

}  // namespace

void print_time_summary(uint64_t elapsed_ms, int32_t restart_count) {
  if (restart_count == 0) {
    std::printf("tf(): total time spent: ");
    print_duration(elapsed_ms, elapsed_ms);
  } else if (restart_count >= NUM_CLASSES_TESTED) {
    // The checkpoint covered every needed class: nothing ran to extrapolate
    // from, so there is no estimate line.
    std::printf("tf(): time spent since restart:   ");
    print_duration(elapsed_ms, elapsed_ms);
  } else {
    const uint64_t estimate = elapsed_ms * NUM_CLASSES_TESTED / (NUM_CLASSES_TESTED - restart_count);
    std::printf("tf(): time spent since restart:   ");
    print_duration(elapsed_ms, estimate);
    std::printf("      estimated total time spent: ");
    print_duration(estimate, estimate);
  }
  std::printf("\n");
}
