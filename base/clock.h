// The clock seam: the retry pause spins on Milliseconds(); progress texts and the format's
// deadline use CalendarSeconds(). Both are busy-waited on, never slept on, so a test clock
// that advances on every read ends any wait at once.
//
// The link, the progress window, the simulator and the hosts all read it, so it lives here
// with its one real implementation, which needs nothing but the standard library.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace mpman {

class Clock {
 public:
  virtual ~Clock() = default;

  // A millisecond counter; only differences matter.
  virtual std::uint64_t Milliseconds() = 0;
  // Calendar time in whole seconds, as time() gives it.
  virtual std::int64_t CalendarSeconds() = 0;
};

// The system's clocks: a monotonic millisecond counter and the calendar.
class SystemClockSource final : public Clock {
 public:
  std::uint64_t Milliseconds() override {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  std::int64_t CalendarSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }
};

// The one system clock of the process; it has no state of its own.
inline Clock& SystemClock() {
  static SystemClockSource clock;
  return clock;
}

}  // namespace mpman
