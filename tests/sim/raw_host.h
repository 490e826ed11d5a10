// A bare host that drives a port register by register, for tests of the simulator that must not
// depend on the link, and that break the protocol on purpose. It follows the wire sequences of
// the link (command byte framing with 120 settle reads, strobes, bounded status polls) but each
// step is a separate call, so a test can leave any of them out or put something else in.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "link/port_io.h"

namespace mpman::test {

class RawHost {
 public:
  explicit RawHost(PortIo& port, std::uint16_t base = 0x378) : port_(port), base_(base) {}

  void Control(std::uint8_t value) { port_.Out(static_cast<std::uint16_t>(base_ + 2), value); }
  void Data(std::uint8_t value) { port_.Out(base_, value); }
  std::uint8_t Status() { return port_.In(static_cast<std::uint16_t>(base_ + 1)); }
  std::uint8_t ReadData() { return port_.In(base_); }

  void CommandByte(std::uint8_t value) {
    Control(0x0C);
    Data(value);
    Control(0x04);
    for (int i = 0; i < 120; ++i) Status();
  }
  void Command(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) CommandByte(b);
  }
  // Polls until the high nibble is expected; the number of polls it took, or -1.
  int Await(int expected, int polls = 0x8000) {
    for (int i = 1; i <= polls; ++i) {
      if ((Status() & 0xF0) == expected) return i;
    }
    return -1;
  }
  std::uint8_t RxByte() {
    Control(0x21);
    Control(0x20);
    return ReadData();
  }
  void TxByte(std::uint8_t value) {
    Data(value);
    Control(0x02);
    Control(0x00);
  }
  void RxBytes(std::uint8_t* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = RxByte();
  }
  void TxBytes(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) TxByte(bytes[i]);
  }

  // One sector's data phase of a read, from control 0x00 to the closing status; false when a
  // handshake did not come.
  bool RxSectorPhase(std::uint8_t* sector528, int closing) {
    Control(0x00);
    if (Await(0xB0) < 0) return false;
    RxBytes(sector528, 528);
    Control(0x04);
    Data(0x04);
    return Await(closing) > 0;
  }
  bool TxSectorPhase(const std::uint8_t* sector528, int closing) {
    Control(0x00);
    if (Await(0xB0) < 0) return false;
    TxBytes(sector528, 528);
    Data(0x00);
    Control(0x04);
    return Await(closing) > 0;
  }
  // A whole block command of sectors sectors of 528 bytes, block laid out as in the flash.
  bool ReadBlock(unsigned block, std::uint8_t* bytes, int sectors) {
    Command({0x05, 0x47, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block),
             0x04});
    for (int s = 0; s < sectors; ++s) {
      if (!RxSectorPhase(bytes + s * 528, s + 1 < sectors ? 0x30 : 0x70)) return false;
    }
    return true;
  }
  bool WriteBlock(unsigned block, const std::uint8_t* bytes, int sectors) {
    Command({0x05, 0x4A, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block),
             0x04});
    for (int s = 0; s < sectors; ++s) {
      if (!TxSectorPhase(bytes + s * 528, s + 1 < sectors ? 0x30 : 0x70)) return false;
    }
    return true;
  }
  bool ReadSector(unsigned block, int sector, std::uint8_t* sector528) {
    Command({0x05, 0x45, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block),
             static_cast<std::uint8_t>(sector), 0x04});
    return RxSectorPhase(sector528, 0x70);
  }
  // The format sequence up to the answer 0xF0, then the framed 0x05 and 20 reads.
  bool StartFormat(std::uint8_t op) {
    Command({0x05, op, 0x04});
    Control(0x00);
    Data(0xFF);
    if (Await(0xF0) < 0) return false;
    Control(0x0C);
    Data(0x05);
    Control(0x04);
    for (int i = 0; i < 20; ++i) Status();
    return true;
  }

 private:
  PortIo& port_;
  std::uint16_t base_;
};

}  // namespace mpman::test
