// A device record on a recording port and a test clock, plus expected sequences of whole
// commands built from the protocol tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device/mpman_device.h"
#include "tests/support/recording_port.h"
#include "tests/support/test_clock.h"
#include "tests/support/wire.h"

namespace mpman::test {

inline constexpr std::uint8_t kIdle = 0x08;

// The bytes of one sector on the wire: data then spare.
struct SectorBytes {
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(512);
  std::vector<std::uint8_t> spare = std::vector<std::uint8_t>(16);
};

inline std::vector<SectorBytes> PatternBlock(int sectors, int seed) {
  std::vector<SectorBytes> block(static_cast<std::size_t>(sectors));
  for (int s = 0; s < sectors; ++s) {
    for (int i = 0; i < 512; ++i) block[s].data[i] = static_cast<std::uint8_t>(seed + s * 7 + i);
    for (int i = 0; i < 16; ++i) block[s].spare[i] = static_cast<std::uint8_t>(seed * 3 + s + i);
  }
  return block;
}

// A complete single-sector read answered with bytes.
inline Wire& ExpectSectorRead(Wire& w, unsigned block, int sector, const SectorBytes& bytes) {
  w.Command({0x05, 0x45, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block),
             static_cast<std::uint8_t>(sector), 0x04});
  w.Control(0x00).Status(0xB0);
  for (std::uint8_t b : bytes.data) w.RxByte(b);
  for (std::uint8_t b : bytes.spare) w.RxByte(b);
  return w.Control(0x04).Data(0x04).Status(0x70);
}

// A complete block read answered with the given sectors.
inline Wire& ExpectBlockRead(Wire& w, unsigned block, const std::vector<SectorBytes>& sectors) {
  w.Command(
      {0x05, 0x47, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block), 0x04});
  for (std::size_t s = 0; s < sectors.size(); ++s) {
    w.Control(0x00).Status(0xB0);
    for (std::uint8_t b : sectors[s].data) w.RxByte(b);
    for (std::uint8_t b : sectors[s].spare) w.RxByte(b);
    w.Control(0x04).Data(0x04).Status(s + 1 == sectors.size() ? 0x70 : 0x30);
  }
  return w;
}

// A complete block write of the given sectors (spare bytes as they go on the wire).
inline Wire& ExpectBlockWrite(Wire& w, unsigned block, const std::vector<SectorBytes>& sectors) {
  w.Command(
      {0x05, 0x4A, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block), 0x04});
  for (std::size_t s = 0; s < sectors.size(); ++s) {
    w.Control(0x00).Status(0xB0);
    for (std::uint8_t b : sectors[s].data) w.TxByte(b);
    for (std::uint8_t b : sectors[s].spare) w.TxByte(b);
    w.Data(0x00).Control(0x04).Status(s + 1 == sectors.size() ? 0x70 : 0x30);
  }
  return w;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = new MPManDevice();
    device_->Attach(&port_, &clock_);
    device_->Reset();
    ASSERT_EQ(device_->Setup(0x378), 1);
    port_.ClearLog();
  }
  void TearDown() override { delete device_; }

  MPManDevice& dev() { return *device_; }

  // Number of commands started (framed 0x05 bytes) in the log.
  int CommandsStarted() const {
    const auto& log = port_.log();
    int n = 0;
    for (std::size_t i = 1; i + 1 < log.size(); ++i) {
      if (!log[i].in && log[i].port == 0x378 && log[i].value == 0x05 && !log[i - 1].in &&
          log[i - 1].port == 0x37A && log[i - 1].value == 0x0C)
        ++n;
    }
    return n;
  }

  RecordingPort port_{0x378, kIdle};
  TestClock clock_{1};
  MPManDevice* device_ = nullptr;
};

}  // namespace mpman::test
