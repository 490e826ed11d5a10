// Whole-block write and read, once (raw) and verified (write + read-back, or two readings).
#include <cstring>

#include "device/errors.h"
#include "device/mpman_device.h"
#include "link/protocol.h"

namespace mpman {
namespace {

// Does sector s take its spare bytes from (or store them into) the caller's buffer?
bool UsesSpare(const void* spare, int allSpares, int sector) {
  return spare != nullptr && (sector == 0 || allSpares != 0);
}

}  // namespace

int MPManDevice::TxBlockRaw(const std::uint8_t* data, const std::uint8_t* spare, int allSpares,
                            unsigned block) {
  SendCommandByte(wire::kCmdStart);
  SendCommandByte(wire::kOpWriteBlock);
  SendCommandByte(static_cast<std::uint8_t>(block >> 8));
  SendCommandByte(static_cast<std::uint8_t>(block));
  SendCommandByte(wire::kCmdEnd);
  const std::uint8_t* nextSpare = spare;
  for (int s = 0; s < sectorsPerBlock; ++s) {
    OutControl(wire::kCtlPhase);
    if (!WaitStatus(wire::kStatusReady)) return 0;
    const std::uint8_t* sectorData = data + s * kSectorDataBytes;
    for (int i = 0; i < kSectorDataBytes; ++i) TxDataByte(sectorData[i]);
    if (UsesSpare(spare, allSpares, s)) {
      for (int i = 0; i < kSectorSpareBytes; ++i) TxDataByte(nextSpare[i]);
      nextSpare += kSectorSpareBytes;
    } else {
      for (int i = 0; i < kSectorSpareBytes; ++i) TxDataByte(0x00);
    }
    OutData(wire::kAfterWrite);
    OutControl(wire::kCtlIdle);
    bool last = s == sectorsPerBlock - 1;
    if (!WaitStatus(last ? wire::kStatusDone : wire::kStatusNext)) return 0;
  }
  return 1;
}

int MPManDevice::RxBlockRaw(std::uint8_t* data, std::uint8_t* spare, int allSpares,
                            unsigned block) {
  SendCommandByte(wire::kCmdStart);
  SendCommandByte(wire::kOpReadBlock);
  SendCommandByte(static_cast<std::uint8_t>(block >> 8));
  SendCommandByte(static_cast<std::uint8_t>(block));
  SendCommandByte(wire::kCmdEnd);
  std::uint8_t* nextSpare = spare;
  for (int s = 0; s < sectorsPerBlock; ++s) {
    OutControl(wire::kCtlPhase);
    if (!WaitStatus(wire::kStatusReady)) return 0;
    std::uint8_t* sectorData = data + s * kSectorDataBytes;
    for (int i = 0; i < kSectorDataBytes; ++i) sectorData[i] = RxDataByte();
    if (UsesSpare(spare, allSpares, s)) {
      for (int i = 0; i < kSectorSpareBytes; ++i) nextSpare[i] = RxDataByte();
      nextSpare += kSectorSpareBytes;
    } else {
      for (int i = 0; i < kSectorSpareBytes; ++i) (void)RxDataByte();
    }
    OutControl(wire::kCtlIdle);
    OutData(wire::kAfterRead);
    bool last = s == sectorsPerBlock - 1;
    if (!WaitStatus(last ? wire::kStatusDone : wire::kStatusNext)) return 0;
  }
  return 1;
}

int MPManDevice::TxBlock(const std::uint8_t* data, const std::uint8_t* spare, int allSpares,
                         unsigned block) {
  const int spareLength = allSpares != 0 ? sectorsPerBlock * kSectorSpareBytes : kSectorSpareBytes;
  const std::uint8_t d = Checksum(data, blockSize);
  const std::uint8_t p = Checksum(spare, spareLength);
  // Every spare byte the write puts on the wire, sector by sector: the caller's where a sector
  // takes them, zeros elsewhere.
  const int wireSpareLength = sectorsPerBlock * kSectorSpareBytes;
  std::uint8_t sentSpare[kMaxSpareBytes];
  const std::uint8_t* nextSpare = spare;
  for (int s = 0; s < sectorsPerBlock; ++s) {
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
    if (TxBlockRaw(data, spare, allSpares, block) && RxBlockRaw(backData, backSpare, 1, block)) {
      const std::uint8_t d2 = Checksum(backData, blockSize);
      const std::uint8_t p2 = spare != nullptr ? Checksum(backSpare, spareLength) : 0;
      // The sums alone would accept a read-back whose errors cancel out; the copies must be
      // equal byte for byte.
      if (d2 == d && p2 == p && std::memcmp(backData, data, static_cast<size_t>(blockSize)) == 0 &&
          std::memcmp(backSpare, sentSpare, static_cast<size_t>(wireSpareLength)) == 0) {
        return 1;
      }
    }
    RetryPause();
  }
  SetError(err::kTxRetries, "%s", err::kTxRetriesText);
  return 0;
}

int MPManDevice::RxBlock(std::uint8_t* data, std::uint8_t* spare, int allSpares, unsigned block) {
  const int spareLength = allSpares != 0 ? sectorsPerBlock * kSectorSpareBytes : kSectorSpareBytes;
  // The first reading, kept whole so that the two readings are compared byte for byte.
  std::uint8_t firstData[kMaxBlockBytes];
  std::uint8_t firstSpare[kMaxSpareBytes];
  for (int attempt = 0; attempt < wire::kAttempts; ++attempt) {
    if (RxBlockRaw(data, spare, allSpares, block)) {
      const std::uint8_t d = Checksum(data, blockSize);
      const std::uint8_t p = Checksum(spare, spareLength);
      std::memcpy(firstData, data, static_cast<size_t>(blockSize));
      if (spare != nullptr) std::memcpy(firstSpare, spare, static_cast<size_t>(spareLength));
      if (RxBlockRaw(data, spare, allSpares, block) && Checksum(data, blockSize) == d &&
          Checksum(spare, spareLength) == p &&
          std::memcmp(firstData, data, static_cast<size_t>(blockSize)) == 0 &&
          (spare == nullptr ||
           std::memcmp(firstSpare, spare, static_cast<size_t>(spareLength)) == 0)) {
        return 1;
      }
    }
    RetryPause();
  }
  SetError(err::kRxRetries, "%s", err::kRxRetriesText);
  return 0;
}

}  // namespace mpman
