/*
 * Supplies real time behind the Clock interface through one shared object: a steady millisecond
 * count for measuring intervals, and calendar time in seconds.
 */
#include "link/clock.h"

#include <chrono>
#include <ctime>

namespace mpman {
namespace {

class RealClock final : public Clock {
 public:
  std::uint64_t Milliseconds() override {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  std::int64_t CalendarSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }
};

}  // namespace

Clock& SystemClock() {
  // Constructed on the first call, so it is ready even for callers running during static
  // initialization.
  static RealClock clock;
  return clock;
}

}  // namespace mpman
