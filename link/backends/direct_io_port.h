// Direct register access on x86 Linux: ioperm for the three registers, then inb/outb. Needs
// root (or CAP_SYS_RAWIO); it is the fallback for a port base that libieee1284 does not list.
// Whether the port can read its data lines cannot be asked here; a port in a mode that
// cannot shows up as "MPMan not found".
#pragma once

#include <cstdint>
#include <utility>

#include "link/backends/port_problems.h"
#include "link/port_io.h"

namespace mpman::backends {

class DirectIoPort final : public PortIo {
 public:
  explicit DirectIoPort(ProblemSink sink) : sink_(std::move(sink)) {}
  ~DirectIoPort() override;
  DirectIoPort(const DirectIoPort&) = delete;
  DirectIoPort& operator=(const DirectIoPort&) = delete;

  // ioperm for base to base + 2; reports through the sink and returns 0 when refused.
  int Open(int base) override;
  void Close() override;
  // Accesses outside the three registers are not made: In gives 0xFF, Out does nothing.
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

 private:
  bool Mine(std::uint16_t port) const;

  ProblemSink sink_;
  int base_ = 0;
  bool granted_ = false;
};

}  // namespace mpman::backends
