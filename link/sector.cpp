// The single-sector read, once and verified, and the probe that every call starts with.
#include <cstring>

#include "device/errors.h"
#include "device/mpman_device.h"
#include "link/protocol.h"

namespace mpman {

int MPManDevice::RxSectorRaw(std::uint8_t* data, std::uint8_t* spare, unsigned block, int sector) {
  SendCommandByte(wire::kCmdStart);
  SendCommandByte(wire::kOpReadSector);
  SendCommandByte(static_cast<std::uint8_t>(block >> 8));
  SendCommandByte(static_cast<std::uint8_t>(block));
  SendCommandByte(static_cast<std::uint8_t>(sector));
  SendCommandByte(wire::kCmdEnd);
  OutControl(wire::kCtlPhase);
  if (!WaitStatus(wire::kStatusReady)) return 0;
  for (int i = 0; i < kSectorDataBytes; ++i) data[i] = RxDataByte();
  for (int i = 0; i < kSectorSpareBytes; ++i) {
    std::uint8_t b = RxDataByte();
    if (spare != nullptr) spare[i] = b;
  }
  OutControl(wire::kCtlIdle);
  OutData(wire::kAfterRead);
  return WaitStatus(wire::kStatusDone);
}

int MPManDevice::RxSector(std::uint8_t* data, std::uint8_t* spare, unsigned block, int sector) {
  // The first reading is kept whole: two readings must agree byte for byte, not only in
  // their 8-bit sums, or a corrupted sector could pass as verified.
  std::uint8_t firstData[kSectorDataBytes];
  std::uint8_t firstSpare[kSectorSpareBytes];
  for (int attempt = 0; attempt < wire::kAttempts; ++attempt) {
    if (RxSectorRaw(data, spare, block, sector)) {
      std::uint8_t a = Checksum(data, kSectorDataBytes);
      std::uint8_t b = Checksum(spare, kSectorSpareBytes);
      std::memcpy(firstData, data, sizeof firstData);
      if (spare != nullptr) std::memcpy(firstSpare, spare, sizeof firstSpare);
      if (RxSectorRaw(data, spare, block, sector) && Checksum(data, kSectorDataBytes) == a &&
          Checksum(spare, kSectorSpareBytes) == b &&
          std::memcmp(firstData, data, sizeof firstData) == 0 &&
          (spare == nullptr || std::memcmp(firstSpare, spare, sizeof firstSpare) == 0)) {
        return 1;
      }
    }
    RetryPause();
  }
  return 0;
}

int MPManDevice::FindDevice() {
  std::uint8_t data[kSectorDataBytes];
  std::uint8_t spare[kSectorSpareBytes];
  if (RxSector(data, spare, static_cast<unsigned>(blockOffset), 0)) return 1;
  SetError(err::kDeviceNotFound, "%s", err::kDeviceNotFoundText);
  return 0;
}

}  // namespace mpman
