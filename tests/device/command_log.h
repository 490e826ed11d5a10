// The commands a player hears, taken off the wire: a forwarding port that latches each framed
// command byte (the data register when control goes 0x0C -> 0x04) and cuts the stream into
// commands, so that a test sees which blocks and sectors were read or written.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "link/port_io.h"

namespace mpman::test {

// One command as the player heard it.
struct Heard {
  int op;
  unsigned block;
  int sector;  // -1 for a block command
  bool operator==(const Heard&) const = default;
};
inline void PrintTo(const Heard& h, std::ostream* os) {
  *os << std::hex << "op " << h.op << " block " << h.block << std::dec << " sector " << h.sector;
}

class CommandLog final : public ForwardingPortIo {
 public:
  explicit CommandLog(PortIo& target) : ForwardingPortIo(target) {}
  void Out(std::uint16_t port, std::uint8_t value) override {
    if (port == 0x378) data_ = value;
    if (port == 0x37A) {
      if (control_ == 0x0C && value == 0x04) Byte(data_);
      control_ = value;
    }
    ForwardingPortIo::Out(port, value);
  }
  const std::vector<Heard>& heard() const { return heard_; }
  // Forgets what was heard, a command begun included (the format's closing byte begins one).
  void Clear() {
    heard_.clear();
    bytes_.clear();
  }

 private:
  void Byte(std::uint8_t b) {
    bytes_.push_back(b);
    if (bytes_.size() < 2) return;
    const std::size_t params = bytes_[1] == 0x45                        ? 3
                               : bytes_[1] == 0x47 || bytes_[1] == 0x4A ? 2
                                                                        : 0;
    if (bytes_.size() < 3 + params) return;
    const unsigned block = params >= 2 ? static_cast<unsigned>(bytes_[2] << 8 | bytes_[3]) : 0;
    heard_.push_back({bytes_[1], block, params == 3 ? bytes_[4] : -1});
    bytes_.clear();
  }
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::vector<Heard> heard_;
};

// The blocks of the block writes (operation 0x4A) heard, in order.
inline std::vector<int> WrittenBlocks(const std::vector<Heard>& heard) {
  std::vector<int> blocks;
  for (const Heard& h : heard) {
    if (h.op == 0x4A) blocks.push_back(static_cast<int>(h.block));
  }
  return blocks;
}

}  // namespace mpman::test
