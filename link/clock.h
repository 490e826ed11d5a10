// The clock seam: the retry pause spins on Milliseconds(); progress texts and the format's
// deadline use CalendarSeconds(). Both are busy-waited on, never slept on, so a test clock
// that advances on every read ends any wait at once.
#pragma once

#include <cstdint>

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
Clock& SystemClock();

}  // namespace mpman
