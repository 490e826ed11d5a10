// A port that does nothing, for measuring what the library itself costs per register access.
//
// Writes are dropped and data reads give 0. Status reads answer from a ring of values built
// from the protocol for one block command (the settle reads of its five command bytes, then
// 0xB0 and 0x30 per sector, 0x70 after the last), so that every handshake of a run of block
// writes and reads succeeds at its first read and the link runs its whole path; the zeros
// read back agree with zeros written, so verified transfers succeed at their first attempt.
// The port's own work is a count, a load, an increment and a compare per read.
#pragma once

#include <cstdint>
#include <vector>

#include "link/port_io.h"

namespace mpman::bench {

class NullPort final : public PortIo {
 public:
  explicit NullPort(int sectorsPerBlock);

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  std::uint64_t accesses() const { return accesses_; }

 private:
  std::vector<std::uint8_t> ring_;
  std::size_t next_ = 0;
  std::uint64_t accesses_ = 0;
};

}  // namespace mpman::bench
