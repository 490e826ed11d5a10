// Whole-block write and read, once (raw) and verified (write + read-back, or two readings).
#include <cstring>

#include "device/errors.h"
#include "device/mpman_device.h"
#include "link/data_phase.h"
#include "link/link_operations.h"
#include "link/protocol.h"

namespace mpman {
namespace {

// Does sector s take its spare bytes from (or store them into) the caller's buffer?
bool UsesSpare(const void* spare, int allSpares, int sector) {
  return spare != nullptr && (sector == 0 || allSpares != 0);
}

}  // namespace

int TxBlockRaw(MPManDevice& device, const std::uint8_t* data, const std::uint8_t* spare,
               int allSpares, unsigned block) {
  SendCommandByte(device.link, wire::kCmdStart);
  SendCommandByte(device.link, wire::kOpWriteBlock);
  SendCommandByte(device.link, static_cast<std::uint8_t>(block >> 8));
  SendCommandByte(device.link, static_cast<std::uint8_t>(block));
  SendCommandByte(device.link, wire::kCmdEnd);
  const std::uint8_t* nextSpare = spare;
  for (int s = 0; s < device.link.sectorsPerBlock; ++s) {
    OutControl(device.link, wire::kCtlPhase);
    if (!WaitStatus(device.link, wire::kStatusReady)) return 0;
    DataPhase phase(device);
    phase.Send(data + s * kSectorDataBytes, kSectorDataBytes);
    if (UsesSpare(spare, allSpares, s)) {
      phase.Send(nextSpare, kSectorSpareBytes);
      nextSpare += kSectorSpareBytes;
    } else {
      phase.Send(nullptr, kSectorSpareBytes);
    }
    OutData(device.link, wire::kAfterWrite);
    OutControl(device.link, wire::kCtlIdle);
    bool last = s == device.link.sectorsPerBlock - 1;
    if (!WaitStatus(device.link, last ? wire::kStatusDone : wire::kStatusNext)) return 0;
  }
  return 1;
}

int RxBlockRaw(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, int allSpares,
               unsigned block) {
  SendCommandByte(device.link, wire::kCmdStart);
  SendCommandByte(device.link, wire::kOpReadBlock);
  SendCommandByte(device.link, static_cast<std::uint8_t>(block >> 8));
  SendCommandByte(device.link, static_cast<std::uint8_t>(block));
  SendCommandByte(device.link, wire::kCmdEnd);
  std::uint8_t* nextSpare = spare;
  for (int s = 0; s < device.link.sectorsPerBlock; ++s) {
    OutControl(device.link, wire::kCtlPhase);
    if (!WaitStatus(device.link, wire::kStatusReady)) return 0;
    DataPhase phase(device);
    phase.Receive(data + s * kSectorDataBytes, kSectorDataBytes);
    if (UsesSpare(spare, allSpares, s)) {
      phase.Receive(nextSpare, kSectorSpareBytes);
      nextSpare += kSectorSpareBytes;
    } else {
      phase.Receive(nullptr, kSectorSpareBytes);
    }
    OutControl(device.link, wire::kCtlIdle);
    OutData(device.link, wire::kAfterRead);
    bool last = s == device.link.sectorsPerBlock - 1;
    if (!WaitStatus(device.link, last ? wire::kStatusDone : wire::kStatusNext)) return 0;
  }
  return 1;
}

int TxBlock(MPManDevice& device, const std::uint8_t* data, const std::uint8_t* spare, int allSpares,
            unsigned block) {
  const int spareLength =
      allSpares != 0 ? device.link.sectorsPerBlock * kSectorSpareBytes : kSectorSpareBytes;
  const std::uint8_t d = Checksum(data, device.link.blockSize);
  const std::uint8_t p = Checksum(spare, spareLength);
  // Every spare byte the write puts on the wire, sector by sector: the caller's where a sector
  // takes them, zeros elsewhere.
  const int wireSpareLength = device.link.sectorsPerBlock * kSectorSpareBytes;
  std::uint8_t sentSpare[kMaxSpareBytes];
  const std::uint8_t* nextSpare = spare;
  for (int s = 0; s < device.link.sectorsPerBlock; ++s) {
    std::uint8_t* area = sentSpare + s * kSectorSpareBytes;
    if (UsesSpare(spare, allSpares, s)) {
      std::memcpy(area, nextSpare, kSectorSpareBytes);
      nextSpare += kSectorSpareBytes;
    } else {
      std::memset(area, 0x00, kSectorSpareBytes);
    }
  }
  std::uint8_t backData[kMaxBlockBytes];
  std::uint8_t backSpare[kMaxSpareBytes];
  for (int attempt = 0; attempt < wire::kAttempts; ++attempt) {
    // The read-back keeps the spare bytes of every sector: they cross the wire in any case,
    // and a wrong one left on the medium must not count as written.
    if (TxBlockRaw(device, data, spare, allSpares, block) &&
        RxBlockRaw(device, backData, backSpare, 1, block)) {
      const std::uint8_t d2 = Checksum(backData, device.link.blockSize);
      const std::uint8_t p2 = spare != nullptr ? Checksum(backSpare, spareLength) : 0;
      // The sums alone would accept a read-back whose errors cancel out; the copies must be
      // equal byte for byte.
      if (d2 == d && p2 == p &&
          std::memcmp(backData, data, static_cast<size_t>(device.link.blockSize)) == 0 &&
          std::memcmp(backSpare, sentSpare, static_cast<size_t>(wireSpareLength)) == 0) {
        return 1;
      }
    }
    RetryPause(device.link);
  }
  device.SetError(err::kTxRetries, "%s", err::kTxRetriesText);
  return 0;
}

int RxBlock(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, int allSpares,
            unsigned block) {
  const int spareLength =
      allSpares != 0 ? device.link.sectorsPerBlock * kSectorSpareBytes : kSectorSpareBytes;
  // The first reading, kept whole so that the two readings are compared byte for byte.
  std::uint8_t firstData[kMaxBlockBytes];
  std::uint8_t firstSpare[kMaxSpareBytes];
  for (int attempt = 0; attempt < wire::kAttempts; ++attempt) {
    if (RxBlockRaw(device, data, spare, allSpares, block)) {
      const std::uint8_t d = Checksum(data, device.link.blockSize);
      const std::uint8_t p = Checksum(spare, spareLength);
      std::memcpy(firstData, data, static_cast<size_t>(device.link.blockSize));
      if (spare != nullptr) std::memcpy(firstSpare, spare, static_cast<size_t>(spareLength));
      if (RxBlockRaw(device, data, spare, allSpares, block) &&
          Checksum(data, device.link.blockSize) == d && Checksum(spare, spareLength) == p &&
          std::memcmp(firstData, data, static_cast<size_t>(device.link.blockSize)) == 0 &&
          (spare == nullptr ||
           std::memcmp(firstSpare, spare, static_cast<size_t>(spareLength)) == 0)) {
        return 1;
      }
    }
    RetryPause(device.link);
  }
  device.SetError(err::kRxRetries, "%s", err::kRxRetriesText);
  return 0;
}

// The record's members, as device/mpman_device.h declares them.
int MPManDevice::TxBlockRaw(const std::uint8_t* data, const std::uint8_t* spare, int allSpares,
                            unsigned block) {
  return mpman::TxBlockRaw(*this, data, spare, allSpares, block);
}
int MPManDevice::RxBlockRaw(std::uint8_t* data, std::uint8_t* spare, int allSpares,
                            unsigned block) {
  return mpman::RxBlockRaw(*this, data, spare, allSpares, block);
}
int MPManDevice::TxBlock(const std::uint8_t* data, const std::uint8_t* spare, int allSpares,
                         unsigned block) {
  return mpman::TxBlock(*this, data, spare, allSpares, block);
}
int MPManDevice::RxBlock(std::uint8_t* data, std::uint8_t* spare, int allSpares, unsigned block) {
  return mpman::RxBlock(*this, data, spare, allSpares, block);
}

}  // namespace mpman
