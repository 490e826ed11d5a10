// A PortIo for tests that answers reads from a script and logs every access.
//
// Status reads and data reads each take the next value of their own queue; when a queue is
// empty, status reads answer idleStatus and data reads 0xFF. Script(wire) loads both queues
// from the reads of an expected sequence, so code that follows the sequence gets exactly the
// answers it expects, and a deviation shows up in the log comparison.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "link/port_io.h"
#include "tests/support/wire.h"

namespace mpman::test {

class RecordingPort final : public PortIo {
 public:
  explicit RecordingPort(int base = 0x378, std::uint8_t idleStatus = 0x08)
      : base_(base), idle_(idleStatus) {}

  int Open(int base) override {
    ++opens_;
    return base == base_ && openResult_;
  }
  void Close() override { ++closes_; }
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  void Script(const Wire& wire);
  void QueueStatus(std::uint8_t value, int count = 1);
  void QueueData(std::uint8_t value);
  void SetOpenResult(int result) { openResult_ = result; }

  const std::vector<Access>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  std::size_t statusReads() const;
  int opens() const { return opens_; }
  int closes() const { return closes_; }

 private:
  int base_;
  std::uint8_t idle_;
  int openResult_ = 1;
  int opens_ = 0;
  int closes_ = 0;
  std::deque<std::uint8_t> status_;
  std::deque<std::uint8_t> data_;
  std::vector<Access> log_;
};

}  // namespace mpman::test
