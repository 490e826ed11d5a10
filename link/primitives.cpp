// The byte-level primitives every command is built from: register access, command-byte
// framing, the two data strobes, the status handshake, the checksum and the retry pause.
#include "base/clock.h"
#include "link/link_operations.h"
#include "link/port_io.h"
#include "link/port_link.h"
#include "link/protocol.h"

namespace mpman {

std::uint8_t InStatus(PortLink& link) {
  return link.port->In(static_cast<std::uint16_t>(link.statusPort));
}
std::uint8_t InData(PortLink& link) {
  return link.port->In(static_cast<std::uint16_t>(link.dataPort));
}
void OutData(PortLink& link, std::uint8_t value) {
  link.port->Out(static_cast<std::uint16_t>(link.dataPort), value);
}
void OutControl(PortLink& link, std::uint8_t value) {
  link.port->Out(static_cast<std::uint16_t>(link.controlPort), value);
}

void SendCommandByte(PortLink& link, std::uint8_t value) {
  OutControl(link, wire::kCtlSelect);
  OutData(link, value);
  OutControl(link, wire::kCtlIdle);
  // Settle time of the byte: the reads are the delay, nothing is tested.
  for (int i = 0; i < wire::kSettleReads; ++i) (void)InStatus(link);
  for (int i = 0; i < wire::kSettleMoreReads; ++i) (void)InStatus(link);
}

void TxDataByte(PortLink& link, std::uint8_t value) {
  OutData(link, value);
  OutControl(link, wire::kCtlWrite);
  OutControl(link, wire::kCtlPhase);
}

std::uint8_t RxDataByte(PortLink& link) {
  OutControl(link, wire::kCtlReadStb);
  OutControl(link, wire::kCtlRead);
  return InData(link);
}

int WaitStatus(PortLink& link, int expected) {
  for (int i = 0; i < wire::kHandshakePolls; ++i) {
    if ((InStatus(link) & wire::kStatusMask) == expected) return 1;
  }
  return 0;
}

void RetryPause(PortLink& link) {
  std::uint64_t until = link.clock->Milliseconds() + wire::kRetryPauseMs;
  while (link.clock->Milliseconds() < until) {
  }
}

std::uint8_t Checksum(const std::uint8_t* bytes, int length) {
  std::uint8_t sum = 0;
  if (bytes == nullptr) return 0;
  for (int i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

}  // namespace mpman
