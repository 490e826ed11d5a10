#include "device/info_head.h"

#include <cstring>

#include "device/entry_fault.h"
#include "device/entry_list.h"
#include "device/errors.h"
#include "device/layout.h"
#include "link/link_operations.h"

namespace mpman {

using namespace layout;

namespace {

// Sector 0's spare bytes of the info block the entry was read from; 0 (code 7) when they
// could not be read.
// once: one reading (the check's, of a head that decides nothing when it fits), else verified.
int ReadHead(MPManDevice& device, const DirEntry& entry, std::uint8_t* head, bool once = false) {
  const std::int32_t at = entry.list.readAt;
  const std::int32_t infoBlock = kFirstDirectoryBlock + kDirectoryBlocksPerEntry * at + 1;
  const unsigned block = ToDeviceBlock(infoBlock, device.link.blockOffset);
  std::uint8_t data[kSectorDataBytes];
  if (!(once ? device.LinkResult(RxSectorOnce(device.link, data, head, block, 0))
             : device.LinkResult(RxSector(device.link, data, head, block, 0)))) {
    device.SetError(err::kRxRetries, "%s", err::kRxRetriesText);
    return 0;
  }
  return 1;
}

bool Readable(const DirEntry& entry) {
  return HasStoredList(entry) && entry.list.readAt >= 0 && entry.list.readAt < kMaxEntries;
}

}  // namespace

InfoHeadFit FitInfoHead(const MPManDevice& device, const DirEntry& entry,
                        const std::uint8_t* head) {
  const std::uint8_t* record = head;
  const std::int32_t header = kFirstDirectoryBlock + kDirectoryBlocksPerEntry * entry.list.readAt;
  const auto named = [&](int at) {
    return static_cast<std::int32_t>(GetBig16(record + at)) - device.link.blockOffset;
  };
  const auto own = [&](int at, std::int32_t block) {
    return GetBig16(record + at) == ToDeviceBlock(block, device.link.blockOffset);
  };
  InfoHeadFit fit;
  fit.header = named(info::kHeaderBlock);
  fit.info = named(info::kInfoBlock);
  fit.first = named(info::kFirstBlock);
  fit.blocks = own(info::kHeaderBlock, header) && own(info::kInfoBlock, header + 1) &&
               own(info::kFirstBlock, entry.firstBlock);
  fit.tag = std::memcmp(record + info::kTag, TagOf(entry.isMp3), kTagBytes) == 0;
  return fit;
}

int ReadInfoHead(MPManDevice& device, std::int32_t position) {
  DirEntry& entry = device.entries[position];
  StoredList& list = entry.list;
  if (!Readable(entry) || list.infoRead == kInfoReadVerified) return 1;
  if (!ReadHead(device, entry, list.info)) return 0;
  list.infoRead = kInfoReadVerified;
  const InfoHeadFit fit = FitInfoHead(device, entry);
  // A record that does not fit is written back as read, so that no write makes it fit.
  list.infoOwn = fit.blocks ? 1 : 0;
  if (!fit.blocks && entry.fault.kind == kEntrySound) {
    entry.fault = EntryFault{kFaultInfoRecord, fit.first, 0};
  }
  return 1;
}

}  // namespace mpman

namespace mpman {

int InfoHeadFits(MPManDevice& device, const DirEntry& entry, bool* fits) {
  *fits = true;
  if (!Readable(entry)) return 1;
  if (entry.list.infoRead == kInfoReadVerified) {
    *fits = entry.list.infoOwn != 0;
    return 1;
  }
  std::uint8_t head[kSectorSpareBytes];
  if (!ReadHead(device, entry, head)) return 0;
  *fits = FitInfoHead(device, entry, head).blocks;
  return 1;
}

int CheckInfoHead(MPManDevice& device, std::int32_t position) {
  DirEntry& entry = device.entries[position];
  StoredList& list = entry.list;
  if (!Readable(entry) || list.infoRead != 0) return 1;
  if (!ReadHead(device, entry, list.info, true)) return 0;
  const InfoHeadFit fit = FitInfoHead(device, entry);
  if (fit.blocks && fit.tag) {
    list.infoRead = kInfoReadOnce;
    list.infoOwn = 1;
    return 1;
  }
  // A head that does not fit is read again, verified: a glitch on the wire is no finding.
  return ReadInfoHead(device, position);
}

}  // namespace mpman
