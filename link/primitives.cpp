// The byte-level primitives every command is built from: register access, command-byte
// framing, the two data strobes, the status handshake, the checksum and the retry pause.
#include "base/clock.h"
#include "device/mpman_device.h"
#include "link/port_io.h"
#include "link/protocol.h"

namespace mpman {

std::uint8_t MPManDevice::InStatus() {
  return port->In(static_cast<std::uint16_t>(statusPort));
}
std::uint8_t MPManDevice::InData() {
  return port->In(static_cast<std::uint16_t>(dataPort));
}
void MPManDevice::OutData(std::uint8_t value) {
  port->Out(static_cast<std::uint16_t>(dataPort), value);
}
void MPManDevice::OutControl(std::uint8_t value) {
  port->Out(static_cast<std::uint16_t>(controlPort), value);
}

void MPManDevice::SendCommandByte(std::uint8_t value) {
  OutControl(wire::kCtlSelect);
  OutData(value);
  OutControl(wire::kCtlIdle);
  // Settle time of the byte: the reads are the delay, nothing is tested.
  for (int i = 0; i < wire::kSettleReads; ++i) (void)InStatus();
  for (int i = 0; i < wire::kSettleMoreReads; ++i) (void)InStatus();
}

void MPManDevice::TxDataByte(std::uint8_t value) {
  OutData(value);
  OutControl(wire::kCtlWrite);
  OutControl(wire::kCtlPhase);
}

std::uint8_t MPManDevice::RxDataByte() {
  OutControl(wire::kCtlReadStb);
  OutControl(wire::kCtlRead);
  return InData();
}

int MPManDevice::WaitStatus(int expected) {
  for (int i = 0; i < wire::kHandshakePolls; ++i) {
    if ((InStatus() & wire::kStatusMask) == expected) return 1;
  }
  return 0;
}

void MPManDevice::RetryPause() {
  std::uint64_t until = clock->Milliseconds() + wire::kRetryPauseMs;
  while (clock->Milliseconds() < until) {
  }
}

std::uint8_t Checksum(const std::uint8_t* bytes, int length) {
  std::uint8_t sum = 0;
  if (bytes == nullptr) return 0;
  for (int i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

}  // namespace mpman
