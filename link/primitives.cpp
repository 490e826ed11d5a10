// The byte-level primitives every command is built from: register access, command-byte
// framing, the two data strobes, the status handshake, the checksum and the retry pause.
#include "base/clock.h"
#include "device/mpman_device.h"
#include "link/link_operations.h"
#include "link/port_io.h"
#include "link/protocol.h"

namespace mpman {

std::uint8_t InStatus(MPManDevice& device) {
  return device.link.port->In(static_cast<std::uint16_t>(device.link.statusPort));
}
std::uint8_t InData(MPManDevice& device) {
  return device.link.port->In(static_cast<std::uint16_t>(device.link.dataPort));
}
void OutData(MPManDevice& device, std::uint8_t value) {
  device.link.port->Out(static_cast<std::uint16_t>(device.link.dataPort), value);
}
void OutControl(MPManDevice& device, std::uint8_t value) {
  device.link.port->Out(static_cast<std::uint16_t>(device.link.controlPort), value);
}

void SendCommandByte(MPManDevice& device, std::uint8_t value) {
  OutControl(device, wire::kCtlSelect);
  OutData(device, value);
  OutControl(device, wire::kCtlIdle);
  // Settle time of the byte: the reads are the delay, nothing is tested.
  for (int i = 0; i < wire::kSettleReads; ++i) (void)InStatus(device);
  for (int i = 0; i < wire::kSettleMoreReads; ++i) (void)InStatus(device);
}

void TxDataByte(MPManDevice& device, std::uint8_t value) {
  OutData(device, value);
  OutControl(device, wire::kCtlWrite);
  OutControl(device, wire::kCtlPhase);
}

std::uint8_t RxDataByte(MPManDevice& device) {
  OutControl(device, wire::kCtlReadStb);
  OutControl(device, wire::kCtlRead);
  return InData(device);
}

int WaitStatus(MPManDevice& device, int expected) {
  for (int i = 0; i < wire::kHandshakePolls; ++i) {
    if ((InStatus(device) & wire::kStatusMask) == expected) return 1;
  }
  return 0;
}

void RetryPause(MPManDevice& device) {
  std::uint64_t until = device.link.clock->Milliseconds() + wire::kRetryPauseMs;
  while (device.link.clock->Milliseconds() < until) {
  }
}

std::uint8_t Checksum(const std::uint8_t* bytes, int length) {
  std::uint8_t sum = 0;
  if (bytes == nullptr) return 0;
  for (int i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

// The record's members, as device/mpman_device.h declares them.
void MPManDevice::SendCommandByte(std::uint8_t value) {
  return mpman::SendCommandByte(*this, value);
}
void MPManDevice::TxDataByte(std::uint8_t value) {
  return mpman::TxDataByte(*this, value);
}
std::uint8_t MPManDevice::RxDataByte() {
  return mpman::RxDataByte(*this);
}
int MPManDevice::WaitStatus(int expected) {
  return mpman::WaitStatus(*this, expected);
}
void MPManDevice::RetryPause() {
  return mpman::RetryPause(*this);
}

}  // namespace mpman
