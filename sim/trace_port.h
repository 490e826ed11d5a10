// The tracing port: wraps any PortIo and writes every register access as one line of text,
//   out 37A 0C
//   out 378 05
//   in 379 78 x120
// "out PORT VALUE" or "in PORT VALUE", port in upper-case hex of at least 3 digits, value in 2.
// A run of identical consecutive reads (same port, same value) is one line ending in " xN";
// a single read has no count. The pending line of a run is written when another access comes,
// on Flush(), on Close() and on destruction. Accesses reach the wrapped port unchanged and in
// order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "link/port_io.h"

namespace mpman::sim {

class TracePort final : public ForwardingPortIo {
 public:
  // Writes to out; not owned, must outlive the trace.
  TracePort(PortIo& target, std::FILE* out) : ForwardingPortIo(target), file_(out) {}
  TracePort(PortIo& target, std::ostream& out) : ForwardingPortIo(target), stream_(&out) {}
  ~TracePort() override;

  // Flushes the trace, then closes the wrapped port.
  void Close() override;
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // Writes the pending run of reads, if any, and flushes the output.
  void Flush();

 private:
  void WriteRun();
  void Write(const char* text, int length);

  std::FILE* file_ = nullptr;
  std::ostream* stream_ = nullptr;
  std::uint16_t runPort_ = 0;
  std::uint8_t runValue_ = 0;
  std::uint64_t runLength_ = 0;  // 0: no run pending
};

}  // namespace mpman::sim
