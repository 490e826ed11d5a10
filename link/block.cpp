// Whole-block write and read, once (raw) and verified (write + read-back, or two readings).
#include <cstring>

#include "link/data_phase.h"
#include "link/link_operations.h"
#include "link/protocol.h"

namespace mpman {
namespace {

// Does sector s take its spare bytes from (or store them into) the caller's buffer?
bool UsesSpare(const void* spare, int allSpares, int sector) {
  // With allSpares 0 the caller's buffer holds just 16 bytes, those of sector 0; otherwise it
  // holds 16 for each sector.
  return spare != nullptr && (sector == 0 || allSpares != 0);
}

}  // namespace

LinkStatus TxBlockRaw(PortLink& link, const std::uint8_t* data, const std::uint8_t* spare,
                      int allSpares, unsigned block) {
  SendCommandByte(link, wire::kCmdStart);
  SendCommandByte(link, wire::kOpWriteBlock);
  SendCommandByte(link, static_cast<std::uint8_t>(block >> 8));
  SendCommandByte(link, static_cast<std::uint8_t>(block));
  SendCommandByte(link, wire::kCmdEnd);
  const std::uint8_t* nextSpare = spare;
  for (int s = 0; s < link.sectorsPerBlock; ++s) {
    OutControl(link, wire::kCtlPhase);
    if (!WaitStatus(link, wire::kStatusReady)) return LinkFailed(LinkFailure::kNoHandshake, block);
    DataPhase phase(link);
    phase.Send(data + s * kSectorDataBytes, kSectorDataBytes);
    if (UsesSpare(spare, allSpares, s)) {
      phase.Send(nextSpare, kSectorSpareBytes);
      nextSpare += kSectorSpareBytes;
    } else {
      phase.Send(nullptr, kSectorSpareBytes);
    }
    OutData(link, wire::kAfterWrite);
    OutControl(link, wire::kCtlIdle);
    bool last = s == link.sectorsPerBlock - 1;
    if (!WaitStatus(link, last ? wire::kStatusDone : wire::kStatusNext)) {
      return LinkFailed(LinkFailure::kNoHandshake, block);
    }
  }
  return kLinkOk;
}

LinkStatus RxBlockRaw(PortLink& link, std::uint8_t* data, std::uint8_t* spare, int allSpares,
                      unsigned block) {
  SendCommandByte(link, wire::kCmdStart);
  SendCommandByte(link, wire::kOpReadBlock);
  SendCommandByte(link, static_cast<std::uint8_t>(block >> 8));
  SendCommandByte(link, static_cast<std::uint8_t>(block));
  SendCommandByte(link, wire::kCmdEnd);
  std::uint8_t* nextSpare = spare;
  for (int s = 0; s < link.sectorsPerBlock; ++s) {
    OutControl(link, wire::kCtlPhase);
    if (!WaitStatus(link, wire::kStatusReady)) return LinkFailed(LinkFailure::kNoHandshake, block);
    DataPhase phase(link);
    phase.Receive(data + s * kSectorDataBytes, kSectorDataBytes);
    if (UsesSpare(spare, allSpares, s)) {
      phase.Receive(nextSpare, kSectorSpareBytes);
      nextSpare += kSectorSpareBytes;
    } else {
      phase.Receive(nullptr, kSectorSpareBytes);
    }
    OutControl(link, wire::kCtlIdle);
    OutData(link, wire::kAfterRead);
    bool last = s == link.sectorsPerBlock - 1;
    if (!WaitStatus(link, last ? wire::kStatusDone : wire::kStatusNext)) {
      return LinkFailed(LinkFailure::kNoHandshake, block);
    }
  }
  return kLinkOk;
}

LinkStatus TxBlock(PortLink& link, const std::uint8_t* data, const std::uint8_t* spare,
                   int allSpares, unsigned block) {
  const int spareLength =
      allSpares != 0 ? link.sectorsPerBlock * kSectorSpareBytes : kSectorSpareBytes;
  const std::uint8_t d = Checksum(data, link.blockSize);
  const std::uint8_t p = Checksum(spare, spareLength);
  // Every spare byte the write puts on the wire, sector by sector: the caller's where a sector
  // takes them, zeros elsewhere.
  const int wireSpareLength = link.sectorsPerBlock * kSectorSpareBytes;
  std::uint8_t sentSpare[kMaxSpareBytes];
  const std::uint8_t* nextSpare = spare;
  for (int s = 0; s < link.sectorsPerBlock; ++s) {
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
    if (TxBlockRaw(link, data, spare, allSpares, block).ok() &&
        RxBlockRaw(link, backData, backSpare, 1, block).ok()) {
      const std::uint8_t d2 = Checksum(backData, link.blockSize);
      const std::uint8_t p2 = spare != nullptr ? Checksum(backSpare, spareLength) : 0;
      // The sums alone would accept a read-back whose errors cancel out; the copies must be
      // equal byte for byte.
      if (d2 == d && p2 == p &&
          std::memcmp(backData, data, static_cast<size_t>(link.blockSize)) == 0 &&
          std::memcmp(backSpare, sentSpare, static_cast<size_t>(wireSpareLength)) == 0) {
        return kLinkOk;
      }
    }
    RetryPause(link);
  }
  return LinkFailed(LinkFailure::kTxRetries, block);
}

LinkStatus RxBlock(PortLink& link, std::uint8_t* data, std::uint8_t* spare, int allSpares,
                   unsigned block) {
  const int spareLength =
      allSpares != 0 ? link.sectorsPerBlock * kSectorSpareBytes : kSectorSpareBytes;
  // The first reading, kept whole so that the two readings are compared byte for byte.
  std::uint8_t firstData[kMaxBlockBytes];
  std::uint8_t firstSpare[kMaxSpareBytes];
  for (int attempt = 0; attempt < wire::kAttempts; ++attempt) {
    if (RxBlockRaw(link, data, spare, allSpares, block).ok()) {
      const std::uint8_t d = Checksum(data, link.blockSize);
      const std::uint8_t p = Checksum(spare, spareLength);
      std::memcpy(firstData, data, static_cast<size_t>(link.blockSize));
      if (spare != nullptr) std::memcpy(firstSpare, spare, static_cast<size_t>(spareLength));
      if (RxBlockRaw(link, data, spare, allSpares, block).ok() &&
          Checksum(data, link.blockSize) == d && Checksum(spare, spareLength) == p &&
          std::memcmp(firstData, data, static_cast<size_t>(link.blockSize)) == 0 &&
          (spare == nullptr ||
           std::memcmp(firstSpare, spare, static_cast<size_t>(spareLength)) == 0)) {
        return kLinkOk;
      }
    }
    RetryPause(link);
  }
  return LinkFailed(LinkFailure::kRxRetries, block);
}

}  // namespace mpman
