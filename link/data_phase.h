// The strobes of a sector's data phase with the link's port seam and register numbers taken
// once: every access through the seam is a virtual call, after which the link's fields would
// be loaded again for the next one. The accesses are those of TxDataByte and RxDataByte, in
// their order.
#pragma once

#include <cstdint>

#include "link/port_io.h"
#include "link/port_link.h"
#include "link/protocol.h"

namespace mpman {

class DataPhase {
 public:
  explicit DataPhase(PortLink& link)
      : port_(*link.port),
        data_(static_cast<std::uint16_t>(link.dataPort)),
        control_(static_cast<std::uint16_t>(link.controlPort)) {}

  // count write strobes of bytes, or of 0x00 when bytes is null.
  void Send(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
      port_.Out(data_, bytes != nullptr ? bytes[i] : std::uint8_t{0x00});
      port_.Out(control_, wire::kCtlWrite);
      port_.Out(control_, wire::kCtlPhase);
    }
  }
  // count read strobes into bytes, or discarded when bytes is null.
  void Receive(std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
      port_.Out(control_, wire::kCtlReadStb);
      port_.Out(control_, wire::kCtlRead);
      const std::uint8_t b = port_.In(data_);
      if (bytes != nullptr) bytes[i] = b;
    }
  }

 private:
  PortIo& port_;
  const std::uint16_t data_;
  const std::uint16_t control_;
};

}  // namespace mpman
