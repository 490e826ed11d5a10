// The link's own part of the device record: the port seam and the clock of the waits, the
// port's three registers from its base address, and the geometry of the player's memory that
// every block command is addressed in. The wire protocol (link/link_operations.h) works with
// them; the record (device/mpman_device.h) holds one.
#pragma once

#include <cstdint>

namespace mpman {

class PortIo;
class Clock;

struct PortLink {
  std::int32_t portBase;
  std::int32_t dataPort;
  std::int32_t statusPort;
  std::int32_t controlPort;
  std::int32_t blockOffset;      // physical block of logical block 0
  std::int32_t sectorsPerBlock;  // 16, or 32 on a large player
  std::int32_t blockSize;        // bytes: 8192, or 16384 on a large player
  PortIo* port = nullptr;        // the seam every register access goes through
  Clock* clock = nullptr;        // the retry pauses' time
};

}  // namespace mpman
