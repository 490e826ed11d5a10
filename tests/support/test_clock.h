// A clock for tests that advances by itself on every read, so that the code under test keeps
// its busy waits (the 250 ms retry pause, the format's 40-second loop) and still ends at once.
#pragma once

#include <cstdint>

#include "base/clock.h"

namespace mpman::test {

class TestClock final : public Clock {
 public:
  // Every Milliseconds() read advances by msPerRead; every secondsEvery-th CalendarSeconds()
  // read advances by one second (0: the calendar only moves with Advance).
  explicit TestClock(std::uint64_t msPerRead = 1, int secondsEvery = 0)
      : msPerRead_(msPerRead), secondsEvery_(secondsEvery) {}

  std::uint64_t Milliseconds() override {
    ++millisecondReads_;
    ms_ += msPerRead_;
    return ms_;
  }
  std::int64_t CalendarSeconds() override {
    ++calendarReads_;
    if (secondsEvery_ > 0 && calendarReads_ % secondsEvery_ == 0) ++seconds_;
    return seconds_;
  }

  // Moves both clocks forward without a read.
  void Advance(std::int64_t seconds, std::uint64_t ms = 0) {
    seconds_ += seconds;
    ms_ += ms;
  }
  void SetSecondsEvery(int reads) { secondsEvery_ = reads; }

  std::uint64_t ms() const { return ms_; }
  std::int64_t seconds() const { return seconds_; }
  std::uint64_t millisecondReads() const { return millisecondReads_; }
  std::uint64_t calendarReads() const { return calendarReads_; }

 private:
  std::uint64_t msPerRead_;
  int secondsEvery_;
  std::uint64_t ms_ = 0;
  std::int64_t seconds_ = 1000000;  // any calendar time; only differences are shown
  std::uint64_t millisecondReads_ = 0;
  std::uint64_t calendarReads_ = 0;
};

}  // namespace mpman::test
