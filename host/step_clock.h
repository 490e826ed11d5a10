// A clock whose millisecond counter advances by one on every read, chosen by setting the
// environment variable MPMAN_TEST_CLOCK: the retry pause after a failed attempt then ends
// after 250 reads instead of 250 ms, so that tests of the built program (no player, a
// handshake that never comes) never wait in real time. Calendar seconds stay the system's.
#pragma once

#include <cstdint>

#include "base/clock.h"

namespace mpman::host {

class StepClock final : public Clock {
 public:
  std::uint64_t Milliseconds() override { return ++ms_; }
  std::int64_t CalendarSeconds() override { return SystemClock().CalendarSeconds(); }

 private:
  std::uint64_t ms_ = 0;
};

}  // namespace mpman::host
