// The tracing port.
#include "sim/trace_port.h"

namespace mpman::sim {

TracePort::~TracePort() {
  Flush();
}

void TracePort::Close() {
  Flush();
  ForwardingPortIo::Close();
}

std::uint8_t TracePort::In(std::uint16_t port) {
  const std::uint8_t value = ForwardingPortIo::In(port);
  // The length check keeps the initial port 0 and value 0 from passing as a run before the first
  // read.
  if (runLength_ > 0 && port == runPort_ && value == runValue_) {
    ++runLength_;
    return value;
  }
  WriteRun();
  runPort_ = port;
  runValue_ = value;
  runLength_ = 1;
  return value;
}

void TracePort::Out(std::uint16_t port, std::uint8_t value) {
  // Pending reads go out first, so the trace keeps the order of accesses; the write's own line
  // precedes the forwarded call.
  WriteRun();
  char line[32];
  const int length = std::snprintf(line, sizeof line, "out %03X %02X\n", port, value);
  Write(line, length);
  ForwardingPortIo::Out(port, value);
}

void TracePort::Flush() {
  WriteRun();
  if (file_ != nullptr) std::fflush(file_);
  if (stream_ != nullptr) stream_->flush();
}

void TracePort::WriteRun() {
  if (runLength_ == 0) return;
  // The longest line, a four-digit port with a 20-digit count, takes 34 bytes with its terminator.
  char line[48];
  const int length = runLength_ == 1
                         ? std::snprintf(line, sizeof line, "in %03X %02X\n", runPort_, runValue_)
                         : std::snprintf(line, sizeof line, "in %03X %02X x%llu\n", runPort_,
                                         runValue_, static_cast<unsigned long long>(runLength_));
  // Zero marks the run as written, so Close() followed by destruction does not repeat it.
  runLength_ = 0;
  Write(line, length);
}

void TracePort::Write(const char* text, int length) {
  if (file_ != nullptr) std::fwrite(text, 1, static_cast<std::size_t>(length), file_);
  if (stream_ != nullptr) stream_->write(text, length);
}

}  // namespace mpman::sim
