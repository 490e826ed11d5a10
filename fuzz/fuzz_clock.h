// A clock for the fuzz targets: it steps on every read, so that the link's retry pause and
// any wait on calendar time end at once.
#pragma once

#include <cstdint>

#include "base/clock.h"

namespace mpman::fuzz {

class StepClock final : public Clock {
 public:
  std::uint64_t Milliseconds() override { return ms_ += 125; }
  std::int64_t CalendarSeconds() override { return ++seconds_; }

 private:
  std::uint64_t ms_ = 0;
  std::int64_t seconds_ = 1000000;
};

}  // namespace mpman::fuzz
