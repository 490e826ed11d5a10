#include "device/recovery_scan.h"

#include <cstring>

#include "device/chain.h"
#include "device/errors.h"
#include "device/stored_name.h"
#include "link/link_operations.h"

namespace mpman {
namespace {

using layout::DataBlockSpare;

constexpr int kGiveUpAfterFailures = kScanGiveUpAfter;

constexpr char kPlayerGoneFormat[] =
    "no answer for %d blocks in a row (up to block %d), the player stopped answering";

// The record number of a block as the player stores it back to a block of the record; -1
// when it lies outside the medium.
std::int32_t FromDevice(std::uint32_t stored, std::int32_t blockOffset, std::int32_t total) {
  std::int32_t block = static_cast<std::int32_t>(stored) - blockOffset;
  return block >= 0 && block < total ? block : -1;
}

bool IsHeaderBlock(std::int32_t block) {
  return block >= layout::kFirstDirectoryBlock && block < layout::kFirstDataBlock &&
         (block - layout::kFirstDirectoryBlock) % layout::kDirectoryBlocksPerEntry == 0;
}

bool SameTag(const char* a, const char* b) {
  return std::memcmp(a, b, layout::kTagBytes) == 0;
}

// A name the player could hold (device/stored_name.h); one that no file may bear ('/', ".")
// is still its name, which a host maps to a file name of its own.
bool UsableName(const char* name) {
  const NameProblem problem = StoredNameProblem(name, std::strlen(name));
  return problem != NameProblem::kEmpty && problem != NameProblem::kTooLong;
}

// Whether the InfoRecord's first 16 bytes (sector 0's spare area) are those of the info block
// of header: a tag, and the header's and its own number.
bool OwnInfoRecord(const std::uint8_t* record, std::int32_t header, std::int32_t info,
                   std::int32_t blockOffset) {
  const char* tag = reinterpret_cast<const char*>(record + layout::info::kTag);
  return (SameTag(tag, layout::kMp3Tag) || SameTag(tag, layout::kOtherTag)) &&
         layout::GetBig16(record + layout::info::kHeaderBlock) ==
             layout::ToDeviceBlock(header, blockOffset) &&
         layout::GetBig16(record + layout::info::kInfoBlock) ==
             layout::ToDeviceBlock(info, blockOffset);
}

// Whether record is an info record of some position: its tag, and the header and info block
// of one directory position (a swapped or moved info block names another position's).
bool PositionRecord(const std::uint8_t* record, std::int32_t blockOffset) {
  const std::int32_t header =
      static_cast<std::int32_t>(layout::GetBig16(record + layout::info::kHeaderBlock)) -
      blockOffset;
  return IsHeaderBlock(header) && OwnInfoRecord(record, header, header + 1, blockOffset);
}

}  // namespace

bool ParseDataBlockSpare(const std::uint8_t* spare, int blockSize, DataBlockSpare* record) {
  std::memcpy(record->tag, spare, layout::kTagBytes);
  if (!SameTag(record->tag, layout::kMp3Tag) && !SameTag(record->tag, layout::kOtherTag)) {
    return false;
  }
  const std::uint8_t* words = spare + layout::kTagBytes;
  std::uint16_t* fields[] = {&record->index, &record->previous,  &record->current,
                             &record->next,  &record->bytesUsed, &record->zero};
  for (std::uint16_t* field : fields) {
    *field = static_cast<std::uint16_t>(layout::GetBig16(words));
    words += layout::kWordBytes;
  }
  // Info blocks share the tag and the block numbers; their last word is 0x0100, never 0.
  return record->zero == 0 && record->bytesUsed <= blockSize;
}

DataBlockSpare RecoveryScan::RecordOf(std::int32_t block) const {
  DataBlockSpare record;
  record.Clear();
  ParseDataBlockSpare(spare[block], blockSize, &record);
  return record;
}

const RecoveredName* RecoveryScan::NameOf(const RecoveredChain& chain) const {
  if (!chain.named) return nullptr;
  return &names[(chain.headerBlock - layout::kFirstDirectoryBlock) /
                layout::kDirectoryBlocksPerEntry];
}

int RecoveryScan::Scan(MPManDevice& device, ScanScope scope, WindowRef window) {
  blockSize = device.link.blockSize;
  blockOffset = device.link.blockOffset;
  scannedBlocks = 0;
  unreadableBlocks = 0;
  cancelled = 0;
  stoppedAt = -1;
  chainCount = 0;
  std::memset(blockState, kNotScanned, sizeof blockState);
  std::memset(names, 0, sizeof names);

  // Which blocks to read: one byte per block, 0xFF for a block to read.
  static_assert(sizeof device.blockMap == kMaxBlocks);
  std::uint8_t map[kMaxBlocks];
  if (scope == ScanScope::kUnaccounted) {
    totalBlocks = device.totalBlocks;
    std::memcpy(map, device.blockMap, sizeof map);
    // A used block no row lists is kept used, but no row accounts for it either.
    for (std::uint8_t& value : map) {
      if (layout::IsHeld(value)) value = layout::kFree;
    }
  } else {
    std::uint8_t block0[kMaxBlockBytes];
    std::uint8_t spare0[kSectorSpareBytes];
    if (!device.LinkResult(RxBlock(device.link, block0, spare0, 0,
                                   static_cast<unsigned>(device.link.blockOffset))))
      return 0;
    const void* end = std::memchr(block0, layout::kBeyondEnd, layout::kMapSearchBytes);
    totalBlocks = end != nullptr
                      ? static_cast<std::int32_t>(static_cast<const std::uint8_t*>(end) - block0)
                      : kMaxBlocks;
    for (int b = 0; b < totalBlocks; ++b) {
      map[b] = block0[b] == layout::kBad ? layout::kBad : layout::kFree;
    }
  }
  if (totalBlocks > kMaxBlocks) totalBlocks = kMaxBlocks;
  if (totalBlocks < 0) totalBlocks = 0;

  std::uint32_t total = 0;
  for (int b = layout::kFirstDirectoryBlock; b < totalBlocks; ++b) {
    if (map[b] == layout::kFree) ++total;
  }
  std::uint8_t data[kSectorDataBytes];
  std::uint32_t done = 0;
  int failuresInRow = 0;
  device.progress->BeginFile(window);
  for (int b = layout::kFirstDirectoryBlock; b < totalBlocks; ++b) {
    if (map[b] != layout::kFree) continue;
    if (!device.progress->BeforeBlock(done, total)) {
      cancelled = 1;
      return 1;
    }
    ++done;
    ++scannedBlocks;
    if (!device.LinkResult(
            RxSectorOnce(device.link, data, spare[b], static_cast<unsigned>(b + blockOffset), 0))) {
      blockState[b] = kUnreadable;
      ++unreadableBlocks;
      if (++failuresInRow == kGiveUpAfterFailures) {
        device.SetError(err::kRxRetries, kPlayerGoneFormat, kGiveUpAfterFailures, b);
        stoppedAt = b;
        break;
      }
      continue;
    }
    failuresInRow = 0;
    Classify(b);
  }
  RebuildChains();
  Confirm(device);
  if (stoppedAt < 0) return FindNames(device, scope);
  // A map that overstates the medium ends the scan this way too, and the player still
  // answers for the info blocks; one that is gone fails the first of them.
  FindNames(device, scope);
  device.SetError(err::kRxRetries, kPlayerGoneFormat, kGiveUpAfterFailures, stoppedAt);
  return 1;
}

void RecoveryScan::Classify(std::int32_t block) {
  DataBlockSpare record;
  record.Clear();
  const bool own = ParseDataBlockSpare(spare[block], blockSize, &record) &&
                   record.current == layout::ToDeviceBlock(block, blockOffset);
  blockState[block] = own ? kRecord : kNoRecord;
}

int RecoveryScan::Deciding(std::uint8_t* want) const {
  std::memset(want, 0, kMaxBlocks);
  int count = 0;
  const auto add = [&](std::int32_t block) {
    if (block < layout::kFirstDirectoryBlock || block >= totalBlocks) return;
    if (blockState[block] != kRecord && blockState[block] != kNoRecord) return;
    if (confirmed[block] != 0 || want[block] != 0) return;
    want[block] = 1;
    ++count;
  };
  for (int c = 0; c < chainCount; ++c) {
    std::int32_t block = chains[c].firstBlock;
    add(block);
    while (nextInChain[block] != 0) block = nextInChain[block];
    add(block);
    // The block the chain would go on to: its record ended the chain.
    add(FromDevice(RecordOf(block).next, blockOffset, totalBlocks));
  }
  // A second block that no chain holds: its first block's record may be what was misread.
  for (std::int32_t block = layout::kFirstDirectoryBlock; block < totalBlocks; ++block) {
    if (blockState[block] != kRecord || inChain[block] != 0) continue;
    const DataBlockSpare record = RecordOf(block);
    if (record.index == 1) add(FromDevice(record.previous, blockOffset, totalBlocks));
  }
  return count;
}

void RecoveryScan::Confirm(MPManDevice& device) {
  std::memset(confirmed, 0, sizeof confirmed);
  std::uint8_t data[kSectorDataBytes];
  std::uint8_t again[kSectorSpareBytes];
  std::uint8_t want[kMaxBlocks];
  int failuresInRow = 0;
  // A block once read again is never read again, so the rounds end.
  while (Deciding(want) > 0) {
    bool changed = false;
    for (std::int32_t block = 0; block < totalBlocks; ++block) {
      if (want[block] == 0) continue;
      confirmed[block] = 1;
      const auto at = static_cast<unsigned>(block + blockOffset);
      if (failuresInRow < kGiveUpAfterFailures &&
          device.LinkResult(RxSectorOnce(device.link, data, again, at, 0))) {
        failuresInRow = 0;
        if (std::memcmp(again, spare[block], sizeof again) == 0) continue;
        // The two readings differ: a verified reading decides.
        if (device.LinkResult(RxSector(device.link, data, spare[block], at, 0))) {
          Classify(block);
          changed = true;
          continue;
        }
      } else {
        ++failuresInRow;
      }
      // A record that cannot be read again is not trusted.
      blockState[block] = kUnreadable;
      ++unreadableBlocks;
      changed = true;
    }
    if (changed) RebuildChains();
  }
}

void RecoveryScan::RebuildChains() {
  std::memset(nextInChain, 0, sizeof nextInChain);
  chainCount = 0;
  std::memset(inChain, 0, sizeof inChain);

  for (std::int32_t first = totalBlocks - 1; first >= layout::kFirstDirectoryBlock; --first) {
    if (blockState[first] != kRecord) continue;
    DataBlockSpare record = RecordOf(first);
    if (record.index != 0) continue;
    std::int32_t header = FromDevice(record.previous, blockOffset, totalBlocks);
    if (!IsHeaderBlock(header)) continue;

    RecoveredChain& chain = chains[chainCount++];
    chain = RecoveredChain{};
    chain.firstBlock = first;
    chain.isMp3 = SameTag(record.tag, layout::kMp3Tag) ? 1 : 0;
    chain.headerBlock = header;
    chain.liveEntry = -1;

    std::int32_t block = first;
    inChain[block] = 1;
    for (;;) {
      ++chain.blockCount;
      if (record.next == layout::kNoNextBlock) {
        // The upload's last block is never full: a size that fills its blocks gets one more.
        chain.complete = record.bytesUsed < blockSize ? 1 : 0;
        if (chain.complete)
          chain.bytes += record.bytesUsed;
        else
          --chain.blockCount;
        break;
      }
      // Only a full block is followed by another.
      if (record.bytesUsed != blockSize) {
        --chain.blockCount;
        break;
      }
      chain.bytes += record.bytesUsed;
      std::int32_t next = FromDevice(record.next, blockOffset, totalBlocks);
      if (next < layout::kFirstDirectoryBlock || blockState[next] != kRecord || inChain[next])
        break;
      DataBlockSpare following = RecordOf(next);
      if (!SameTag(following.tag, record.tag) ||
          following.previous != layout::ToDeviceBlock(block, blockOffset) ||
          following.index != static_cast<std::uint16_t>(record.index + 1)) {
        break;
      }
      nextInChain[block] = static_cast<std::uint16_t>(next);
      inChain[next] = 1;
      block = next;
      record = following;
    }
    // A first block that is not itself sound starts no chain worth listing.
    if (chain.blockCount == 0) {
      inChain[first] = 0;
      --chainCount;
    }
  }
}

namespace {

// The InfoRecord of block info into record (spareBytes, zero past what is read): its spare
// areas sector by sector, verified, from sector 0 (tag and block numbers) up to the sector that
// holds the end of the name; only sector 0 when it holds no record of header nor of another
// position. 0 when a sector cannot be read (code 7 stored).
int ReadInfoRecord(MPManDevice& device, std::int32_t header, std::int32_t info,
                   std::uint8_t* record, int spareBytes) {
  std::memset(record, 0, static_cast<std::size_t>(spareBytes));
  std::uint8_t data[kSectorDataBytes];
  const auto at = static_cast<unsigned>(info + device.link.blockOffset);
  for (int s = 0; s < device.link.sectorsPerBlock; ++s) {
    std::uint8_t* area = record + kSectorSpareBytes * s;
    if (!device.LinkResult(RxSector(device.link, data, area, at, s))) {
      device.SetError(err::kRxRetries, "%s", err::kRxRetriesText);
      return 0;
    }
    if (s == 0 && !OwnInfoRecord(record, header, info, device.link.blockOffset) &&
        !PositionRecord(record, device.link.blockOffset)) {
      return 1;
    }
    for (int i = 0; i < kSectorSpareBytes; ++i) {
      if (kSectorSpareBytes * s + i >= layout::info::kName && area[i] == 0) return 1;
    }
  }
  return 1;
}

}  // namespace

int ReadRecoveredName(MPManDevice& device, std::int32_t position, std::int32_t totalBlocks,
                      RecoveredName* name) {
  std::uint8_t record[kMaxSpareBytes];
  const int spareBytes = device.link.sectorsPerBlock * kSectorSpareBytes;
  const std::int32_t blockOffset = device.link.blockOffset;
  const std::int32_t header =
      layout::kFirstDirectoryBlock + layout::kDirectoryBlocksPerEntry * position;
  const std::int32_t info = header + 1;
  name->read = 1;
  name->valid = 0;
  name->foreign = 0;
  if (info >= totalBlocks) return 1;
  if (!ReadInfoRecord(device, header, info, record, spareBytes)) return 0;
  const char* tag = reinterpret_cast<const char*>(record + layout::info::kTag);
  name->valid = OwnInfoRecord(record, header, info, blockOffset);
  name->foreign = !name->valid && PositionRecord(record, blockOffset);
  if (name->valid || name->foreign) {
    name->isMp3 = SameTag(tag, layout::kMp3Tag);
    name->firstBlock =
        FromDevice(layout::GetBig16(record + layout::info::kFirstBlock), blockOffset, totalBlocks);
    name->size = static_cast<std::int32_t>(layout::GetBig32(record + layout::info::kSize));
    const int nameBytes = spareBytes - layout::info::kName;
    static_assert(kNameBytes > kMaxSpareBytes - layout::info::kName);
    std::memcpy(name->name, record + layout::info::kName, static_cast<std::size_t>(nameBytes));
    name->name[nameBytes] = '\0';
    const bool usable = UsableName(name->name);
    name->valid = name->valid && usable ? 1 : 0;
    name->foreign = name->foreign && usable ? 1 : 0;
  }
  return 1;
}

int RecoveryScan::FindNames(MPManDevice& device, ScanScope scope) {
  for (int c = 0; c < chainCount; ++c) {
    RecoveredChain& chain = chains[c];
    const int position =
        (chain.headerBlock - layout::kFirstDirectoryBlock) / layout::kDirectoryBlocksPerEntry;
    // A live entry's info block describes the live file, not a chain of free blocks.
    if (scope == ScanScope::kUnaccounted && position < device.entryCount) continue;
    RecoveredName& name = names[position];
    if (!name.read && !ReadRecoveredName(device, position, totalBlocks, &name)) return 0;
    chain.named = name.valid && name.firstBlock == chain.firstBlock && name.isMp3 == chain.isMp3 &&
                          (!chain.complete || name.size == chain.bytes)
                      ? 1
                      : 0;
  }
  return 1;
}

void RecoveryScan::MatchLiveEntries(const MPManDevice& device) {
  // Lists that share blocks (a cross-link, rows an interrupted delete or order moved) can
  // start at the same block: an entry whose size and type are the chain's comes first, then
  // one of the chain's recorded name, then the one its header block belongs to, then the
  // first.
  for (int c = 0; c < chainCount; ++c) {
    RecoveredChain& chain = chains[c];
    const RecoveredName* name = NameOf(chain);
    int rank = 0;
    for (int i = 0; i < device.entryCount && i < kMaxEntries; ++i) {
      const DirEntry& entry = device.entries[i];
      if (entry.firstBlock != chain.firstBlock) continue;
      // A row whose size and type are the chain's comes before one that merely starts there:
      // a row moved by an order keeps its list but not the header block its chain names.
      int fits = 1;
      if (entry.size == chain.bytes && (entry.isMp3 != 0) == (chain.isMp3 != 0)) fits += 4;
      if (name != nullptr && std::strncmp(entry.name, name->name, kNameBytes) == 0) fits += 2;
      if (device.HeaderBlockOf(entry) == chain.headerBlock) fits += 1;
      if (fits > rank) {
        rank = fits;
        chain.liveEntry = i;
      }
    }
  }
}

}  // namespace mpman
