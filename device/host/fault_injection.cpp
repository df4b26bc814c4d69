// Failure injection of the host backend (see fault_injection.h).
#include "device/host/fault_injection.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int POINTS = 4;
// Indexed by the value of host_fault, so names and enumerators must keep the same order.
constexpr const char* POINT_NAMES[POINTS] = {"stream", "alloc", "worker-thread", "worker-buffer"};

struct fault_plan {
  std::atomic<unsigned> calls[POINTS];
  std::atomic<unsigned> failing_call[POINTS];  // 0: never

  // Entries "name:n" separated by commas; malformed ones are ignored.
  explicit fault_plan(const char* text) {
    for (int i = 0; i < POINTS; ++i) {
      calls[i] = 0;
      failing_call[i] = 0;
    }
    while (text != nullptr && *text != '\0') {
      const char* colon = std::strchr(text, ':');
      if (colon == nullptr) break;
      char* end = nullptr;
      // Parsing stops at the comma: "stream:2,alloc:7" gives 2, then 7. Without digits the result
      // is 0, which leaves the point off.
      const unsigned long n = std::strtoul(colon + 1, &end, 10);
      for (int i = 0; i < POINTS; ++i) {
        const size_t len = std::strlen(POINT_NAMES[i]);
        // Comparing lengths first keeps a mere prefix such as "all" from matching "alloc".
        if (static_cast<size_t>(colon - text) == len && std::strncmp(text, POINT_NAMES[i], len) == 0) {
          failing_call[i] = static_cast<unsigned>(n);
        }
      }
      text = std::strchr(end, ',');
      if (text != nullptr) ++text;
    }
  }
};

fault_plan& plan() {
  // The environment is read once, at the first use of the plan.
  static fault_plan instance(std::getenv("VELKOR_HOST_FAIL"));
  return instance;
}

}  // namespace

bool host_fault_due(host_fault point) {
  fault_plan& p = plan();
  const int i = static_cast<int>(point);
  const unsigned failing = p.failing_call[i].load(std::memory_order_relaxed);
  if (failing == 0) return false;
  // fetch_add returns the count before this call. With failing at 3, the third call sees 2 and
  // fails; later calls have counted past it. Calls made while nothing is armed are not counted.
  return p.calls[i].fetch_add(1, std::memory_order_relaxed) + 1 == failing;
}

void host_fault_arm(host_fault point, unsigned nth) {
  fault_plan& p = plan();
  const int i = static_cast<int>(point);
  p.calls[i].store(0);
  p.failing_call[i].store(nth);
}
