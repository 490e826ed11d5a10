// The link object: the port seam and the clock of the waits, the port's three registers from
// its base address, and the geometry of the player's memory that every block command is
// addressed in. The wire protocol (link/link_operations.h) works with it and nothing else; the
// record (device/mpman_device.h) holds one.
#pragma once

#include <cstdint>

namespace mpman {

class PortIo;
class Clock;

inline constexpr int kSectorDataBytes = 512;
inline constexpr int kSectorSpareBytes = 16;
// Block buffers are sized for the large geometry.
inline constexpr int kMaxSectorsPerBlock = 32;
inline constexpr int kMaxBlockBytes = kMaxSectorsPerBlock * kSectorDataBytes;   // 16384
inline constexpr int kMaxSpareBytes = kMaxSectorsPerBlock * kSectorSpareBytes;  // 512

struct Geometry {
  std::int32_t blockOffset;
  std::int32_t sectorsPerBlock;
  std::int32_t blockSize;
};
inline constexpr Geometry kStandardGeometry{0, 16, 8192};
inline constexpr Geometry kLargeGeometry{0x3000, 32, 16384};

struct PortLink {
  std::int32_t portBase;
  std::int32_t dataPort;
  std::int32_t statusPort;
  std::int32_t controlPort;
  std::int32_t blockOffset;      // physical block of logical block 0
  std::int32_t sectorsPerBlock;  // 16, or 32 on a large player
  std::int32_t blockSize;        // bytes: 8192, or 16384 on a large player
  std::int32_t largeGeometry;    // 1 for the large geometry (its own format command)
  PortIo* port = nullptr;        // the seam every register access goes through
  Clock* clock = nullptr;        // the retry pauses' time
};

}  // namespace mpman
