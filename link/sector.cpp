// The single-sector read, raw, once with retries and verified, and the probe that every call
// starts with.
#include <cstring>

#include "device/errors.h"
#include "device/mpman_device.h"
#include "link/data_phase.h"
#include "link/link_operations.h"
#include "link/protocol.h"

namespace mpman {

int RxSectorRaw(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                int sector) {
  SendCommandByte(device.link, wire::kCmdStart);
  SendCommandByte(device.link, wire::kOpReadSector);
  SendCommandByte(device.link, static_cast<std::uint8_t>(block >> 8));
  SendCommandByte(device.link, static_cast<std::uint8_t>(block));
  SendCommandByte(device.link, static_cast<std::uint8_t>(sector));
  SendCommandByte(device.link, wire::kCmdEnd);
  OutControl(device.link, wire::kCtlPhase);
  if (!WaitStatus(device.link, wire::kStatusReady)) return 0;
  DataPhase phase(device);
  phase.Receive(data, kSectorDataBytes);
  phase.Receive(spare, kSectorSpareBytes);
  OutControl(device.link, wire::kCtlIdle);
  OutData(device.link, wire::kAfterRead);
  return WaitStatus(device.link, wire::kStatusDone);
}

int RxSector(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, unsigned block,
             int sector) {
  // The first reading is kept whole: two readings must agree byte for byte, not only in
  // their 8-bit sums, or a corrupted sector could pass as verified.
  std::uint8_t firstData[kSectorDataBytes];
  std::uint8_t firstSpare[kSectorSpareBytes];
  for (int attempt = 0; attempt < wire::kAttempts; ++attempt) {
    if (RxSectorRaw(device, data, spare, block, sector)) {
      std::uint8_t a = Checksum(data, kSectorDataBytes);
      std::uint8_t b = Checksum(spare, kSectorSpareBytes);
      std::memcpy(firstData, data, sizeof firstData);
      if (spare != nullptr) std::memcpy(firstSpare, spare, sizeof firstSpare);
      if (RxSectorRaw(device, data, spare, block, sector) &&
          Checksum(data, kSectorDataBytes) == a && Checksum(spare, kSectorSpareBytes) == b &&
          std::memcmp(firstData, data, sizeof firstData) == 0 &&
          (spare == nullptr || std::memcmp(firstSpare, spare, sizeof firstSpare) == 0)) {
        return 1;
      }
    }
    RetryPause(device.link);
  }
  return 0;
}

int RxSectorOnce(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                 int sector) {
  for (int attempt = 0; attempt < wire::kAttempts; ++attempt) {
    if (RxSectorRaw(device, data, spare, block, sector)) return 1;
    RetryPause(device.link);
  }
  return 0;
}

int FindDevice(MPManDevice& device) {
  std::uint8_t data[kSectorDataBytes];
  std::uint8_t spare[kSectorSpareBytes];
  if (RxSector(device, data, spare, static_cast<unsigned>(device.link.blockOffset), 0)) return 1;
  device.SetError(err::kDeviceNotFound, "%s", err::kDeviceNotFoundText);
  return 0;
}

int FindDeviceOnce(MPManDevice& device) {
  std::uint8_t data[kSectorDataBytes];
  std::uint8_t spare[kSectorSpareBytes];
  if (RxSectorOnce(device, data, spare, static_cast<unsigned>(device.link.blockOffset), 0))
    return 1;
  device.SetError(err::kDeviceNotFound, "%s", err::kDeviceNotFoundText);
  return 0;
}

// The record's members, as device/mpman_device.h declares them.
int MPManDevice::RxSectorRaw(std::uint8_t* data, std::uint8_t* spare, unsigned block, int sector) {
  return mpman::RxSectorRaw(*this, data, spare, block, sector);
}
int MPManDevice::RxSector(std::uint8_t* data, std::uint8_t* spare, unsigned block, int sector) {
  return mpman::RxSector(*this, data, spare, block, sector);
}
int MPManDevice::RxSectorOnce(std::uint8_t* data, std::uint8_t* spare, unsigned block, int sector) {
  return mpman::RxSectorOnce(*this, data, spare, block, sector);
}
int MPManDevice::FindDevice() {
  return mpman::FindDevice(*this);
}

}  // namespace mpman
