/*
 * Answers port reads from two queues, one for base_ and one for base_ + 1, and logs reads and
 * writes together in call order. Script and the Queue methods only append, so successive scripts
 * play back to back.
 */
#include "tests/support/recording_port.h"

#include <algorithm>

namespace mpman::test {

std::uint8_t RecordingPort::In(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  std::deque<std::uint8_t>* queue = nullptr;
  if (port == base_ + 1) {
    value = idle_;
    queue = &status_;
  } else if (port == base_) {
    queue = &data_;
  }
  if (queue != nullptr && !queue->empty()) {
    value = queue->front();
    queue->pop_front();
  }
  // Logged once the answer is settled, so the entry holds what the caller received.
  log_.push_back({true, port, value});
  return value;
}

void RecordingPort::Out(std::uint16_t port, std::uint8_t value) {
  log_.push_back({false, port, value});
}

void RecordingPort::Script(const Wire& wire) {
  for (const Access& a : wire.accesses()) {
    // Writes are left out because the code under test must produce them itself.
    if (!a.in) continue;
    if (a.port == base_ + 1) status_.push_back(a.value);
    if (a.port == base_) data_.push_back(a.value);
  }
}

void RecordingPort::QueueStatus(std::uint8_t value, int count) {
  for (int i = 0; i < count; ++i) status_.push_back(value);
}

void RecordingPort::QueueData(std::uint8_t value) {
  data_.push_back(value);
}

std::size_t RecordingPort::statusReads() const {
  return static_cast<std::size_t>(std::count_if(
      log_.begin(), log_.end(), [&](const Access& a) { return a.in && a.port == base_ + 1; }));
}

}  // namespace mpman::test
