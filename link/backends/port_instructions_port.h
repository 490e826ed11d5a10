// Register access on Windows 9x, where a program may execute the in and out instructions on
// the parallel port's registers itself. Used only when the platform's version says so
// (plugin/plugin_port_provider.h); on NT-family Windows the instructions fault.
#pragma once

#include <cstdint>

#include "link/port_io.h"

namespace mpman::backends {

class PortInstructionsPort final : public PortIo {
 public:
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;
};

}  // namespace mpman::backends
