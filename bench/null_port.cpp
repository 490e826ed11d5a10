#include "bench/null_port.h"

namespace mpman::bench {
namespace {

constexpr std::uint16_t kStatusPort = 0x379;
constexpr std::uint8_t kIdle = 0x07;  // what the settle reads see; nothing tests it
constexpr int kHeaderBytes = 5;       // 0x05, op, block high, block low, 0x04
constexpr int kSettleReads = 120;

}  // namespace

NullPort::NullPort(int sectorsPerBlock) {
  // A block write and a block read await the same answers, so one command's worth serves
  // any run of block commands.
  ring_.insert(ring_.end(), kHeaderBytes * kSettleReads, kIdle);
  for (int s = 0; s < sectorsPerBlock; ++s) {
    ring_.push_back(0xB0);
    ring_.push_back(s == sectorsPerBlock - 1 ? 0x70 : 0x30);
  }
}

std::uint8_t NullPort::In(std::uint16_t port) {
  ++accesses_;
  if (port != kStatusPort) return 0;
  const std::uint8_t value = ring_[next_];
  if (++next_ == ring_.size()) next_ = 0;
  return value;
}

void NullPort::Out(std::uint16_t, std::uint8_t) {
  ++accesses_;
}

}  // namespace mpman::bench
