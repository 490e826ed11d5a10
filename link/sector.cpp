// The single-sector read, raw, once with retries and verified, and the probe that every call
// starts with.
#include <cstring>

#include "link/data_phase.h"
#include "link/link_operations.h"
#include "link/protocol.h"

namespace mpman {

// Makes one attempt and does not check the bytes received. The steps follow the device's order:
// six command bytes, the switch to the data phase, a wait for ready, data before spare, back to
// idle, then the closing handshake. If the second wait fails the buffers are already overwritten,
// so their content counts only when the result is ok.
LinkStatus RxSectorRaw(PortLink& link, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                       int sector) {
  SendCommandByte(link, wire::kCmdStart);
  SendCommandByte(link, wire::kOpReadSector);
  // The block goes high byte first and only its low 16 bits are sent: 0x0123 goes out as 0x01,
  // then 0x23.
  SendCommandByte(link, static_cast<std::uint8_t>(block >> 8));
  SendCommandByte(link, static_cast<std::uint8_t>(block));
  SendCommandByte(link, static_cast<std::uint8_t>(sector));
  SendCommandByte(link, wire::kCmdEnd);
  OutControl(link, wire::kCtlPhase);
  if (!WaitStatus(link, wire::kStatusReady)) return LinkFailed(LinkFailure::kNoHandshake, block);
  DataPhase phase(link);
  phase.Receive(data, kSectorDataBytes);
  phase.Receive(spare, kSectorSpareBytes);
  OutControl(link, wire::kCtlIdle);
  OutData(link, wire::kAfterRead);
  if (!WaitStatus(link, wire::kStatusDone)) return LinkFailed(LinkFailure::kNoHandshake, block);
  return kLinkOk;
}

LinkStatus RxSector(PortLink& link, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                    int sector) {
  // The first reading is kept whole: two readings must agree byte for byte, not only in
  // their 8-bit sums, or a corrupted sector could pass as verified.
  std::uint8_t firstData[kSectorDataBytes];
  std::uint8_t firstSpare[kSectorSpareBytes];
  // Each attempt takes a new pair of readings; one from an earlier attempt is never compared with
  // a later one.
  for (int attempt = 0; attempt < wire::kAttempts; ++attempt) {
    if (RxSectorRaw(link, data, spare, block, sector).ok()) {
      std::uint8_t a = Checksum(data, kSectorDataBytes);
      std::uint8_t b = Checksum(spare, kSectorSpareBytes);
      std::memcpy(firstData, data, sizeof firstData);
      if (spare != nullptr) std::memcpy(firstSpare, spare, sizeof firstSpare);
      // The second reading lands in the caller's buffers over the first, so the copies must be
      // taken before it.
      if (RxSectorRaw(link, data, spare, block, sector).ok() &&
          Checksum(data, kSectorDataBytes) == a && Checksum(spare, kSectorSpareBytes) == b &&
          std::memcmp(firstData, data, sizeof firstData) == 0 &&
          (spare == nullptr || std::memcmp(firstSpare, spare, sizeof firstSpare) == 0)) {
        return kLinkOk;
      }
    }
    RetryPause(link);
  }
  return LinkFailed(LinkFailure::kSectorRetries, block);
}

// Success here means only that the handshakes completed, since no second reading is compared.
LinkStatus RxSectorOnce(PortLink& link, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                        int sector) {
  for (int attempt = 0; attempt < wire::kAttempts; ++attempt) {
    if (RxSectorRaw(link, data, spare, block, sector).ok()) return kLinkOk;
    RetryPause(link);
  }
  return LinkFailed(LinkFailure::kSectorRetries, block);
}

LinkStatus FindDevice(PortLink& link) {
  std::uint8_t data[kSectorDataBytes];
  std::uint8_t spare[kSectorSpareBytes];
  const auto first = static_cast<unsigned>(link.blockOffset);
  if (RxSector(link, data, spare, first, 0).ok()) return kLinkOk;
  return LinkFailed(LinkFailure::kDeviceNotFound, first);
}

// Still retries up to kAttempts times, but one completed reading is enough where FindDevice needs
// two that agree. The bytes are dropped, and a failure is told as kDeviceNotFound instead of
// kSectorRetries.
LinkStatus FindDeviceOnce(PortLink& link) {
  std::uint8_t data[kSectorDataBytes];
  std::uint8_t spare[kSectorSpareBytes];
  const auto first = static_cast<unsigned>(link.blockOffset);
  if (RxSectorOnce(link, data, spare, first, 0).ok()) return kLinkOk;
  return LinkFailed(LinkFailure::kDeviceNotFound, first);
}

}  // namespace mpman
