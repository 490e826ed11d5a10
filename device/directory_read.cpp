// RxDirectory: fills the directory part of the record from the player's block map and its
// entries' header and info blocks, and notes for each entry whether it can be trusted
// (device/entry_fault.h).
#include <cstring>

#include "device/directory_read_hook.h"
#include "device/entry_fault.h"
#include "device/errors.h"
#include "device/layout.h"
#include "device/mpman_device.h"
#include "device/stored_name.h"
#include "link/link_operations.h"

namespace mpman {

namespace {

using namespace layout;

// The name field read from all spare areas of the largest block leaves the name terminated.
static_assert(kMaxSpareBytes - info::kName < kNameBytes);

// Position of the first end marker among the searched map bytes.
std::int32_t MapLength(const std::uint8_t* map) {
  for (int p = 0; p < kMapSearchBytes; ++p) {
    if (map[p] == kBeyondEnd) return p;
  }
  return kMapSearchBytes;
}

// Which entry listed each block first, so that a block listed twice or by two entries is
// caught as the lists are read. The record's link table cannot tell: a later list overwrites
// the links an earlier one made.
class ListAudit {
 public:
  // map: block 0's data as read, for as long as the audit runs.
  ListAudit(MPManDevice& device, const std::uint8_t* map) : device_(device), map_(map) {
    std::memset(owner_, 0, sizeof owner_);
  }

  // markerAt: where entry k's marker stands in the map.
  void Begin(std::int32_t k, std::int32_t markerAt) {
    device_.entries[k].fault = EntryFault{kEntrySound, 0, 0};
    listed_ = 0;
    unmapped_ = -1;
    // The blocks read for an entry follow from its position; a marker elsewhere (after a gap,
    // or on block 0) names blocks that the reader does not read for it.
    if (markerAt != device_.HeaderBlockOf(device_.entries[k])) {
      Note(k, kFaultMisplacedMarker, markerAt, 0);
    }
  }

  // Word 0 or 1 of entry k's list, as the block it names, which is not the one it must name.
  void ForeignHead(std::int32_t k, std::int32_t block) { Note(k, kFaultForeignHead, block, 0); }

  // One listed data block of entry k; at kMaxBlocks or past it for a word that names no
  // block of the table.
  void DataBlock(std::int32_t k, std::uint32_t block) {
    ++listed_;
    const auto b = static_cast<std::int32_t>(block);
    if (b >= device_.totalBlocks) {
      Note(k, kFaultBeyondMedium, b, 0);
      if (b >= kMaxBlocks) return;
    } else if (IsDirectoryAreaBlock(b)) {
      Note(k, kFaultDirectoryBlock, b, 0);
    } else if (MapByteDeniesUse(map_[b]) && unmapped_ < 0) {
      unmapped_ = b;
    }
    const int owner = owner_[block];
    if (owner == 0) {
      owner_[block] = static_cast<std::uint8_t>(k + 1);
    } else if (owner == k + 1) {
      Note(k, kFaultBlockListedTwice, b, 0);
    } else {
      Note(k, kFaultSharedBlock, b, owner - 1);
      Note(owner - 1, kFaultSharedBlock, b, k);
    }
  }

  // After the size and the name of entry k are known.
  void End(std::int32_t k) {
    const DirEntry& entry = device_.entries[k];
    // After the list's own faults: a loop or a shared block says more than the map does.
    if (unmapped_ >= 0) Note(k, kFaultUnmappedBlock, unmapped_, 0);
    if (entry.size < 0) Note(k, kFaultBadSize, 0, 0);
    if (!ListLengthFits(entry.size, device_.link.blockSize, listed_)) {
      Note(k, kFaultLengthMismatch, listed_, 0);
    }
    // The info block's own record must name this entry's blocks: a list or an info block of
    // another file (a write cut between the two, swapped blocks) reads as one file's bytes
    // under the other's name.
    // A name no folder can hold as a file; a long one is the check's to report.
    const NameProblem name = StoredNameProblem(entry.name, std::strlen(entry.name));
    if (name != NameProblem::kNone && name != NameProblem::kTooLong) {
      Note(k, kFaultBadName, 0, 0);
    }
  }

 private:
  // Keeps the first fault an entry shows.
  void Note(std::int32_t k, std::int32_t kind, std::int32_t block, std::int32_t other) {
    EntryFault& fault = device_.entries[k].fault;
    if (fault.kind == kEntrySound) fault = EntryFault{kind, block, other};
  }

  MPManDevice& device_;
  const std::uint8_t* map_;
  std::uint8_t owner_[kMaxBlocks];  // entry + 1; 0 for none
  std::int32_t listed_ = 0;
  std::int32_t unmapped_ = -1;  // the first listed block the map marks free or bad
};

// The InfoRecord of entry k as the read found it, for device.onPlayer: the size and the name
// field as read, the bytes it does not read as the writer makes them for this entry. A name
// longer than the field (the large geometry reads on past it) is not what any write leaves.
void NoteStoredRecord(MPManDevice& device, std::int32_t k) {
  const DirEntry& entry = device.entries[k];
  std::uint8_t record[kMaxSpareBytes];
  BuildInfoRecord(record, kMaxSpareBytes, entry, device.HeaderBlockOf(entry),
                  device.link.blockOffset);
  const bool fits = std::strlen(entry.name) <= static_cast<std::size_t>(info::kNameField);
  std::memcpy(record + info::kName, entry.name, info::kNameField);
  device.onPlayer.SetRecord(k, fits ? record : nullptr);
}

}  // namespace

int MPManDevice::RxDirectory() {
  return RxDirectory(nullptr);
}

int MPManDevice::RxDirectory(DirectoryReadHook* hook) {
  std::uint8_t block[kMaxBlockBytes];
  std::uint8_t spare[kSectorSpareBytes];
  std::uint8_t mapSpares[kMaxSpareBytes];

  // Known again only when the whole read succeeds.
  onPlayer.Forget();
  // With the spare bytes of every sector (they cross the wire in any case), so that the
  // directory write knows block 0 whole.
  if (!LinkResult(RxBlock(link, block, mapSpares, 1,
                          static_cast<unsigned>(link.blockOffset + kMapBlock)))) {
    return 0;
  }
  onPlayer.SetMap(block, link.blockSize, mapSpares, link.sectorsPerBlock * kSectorSpareBytes);
  if (hook != nullptr) hook->StoredMap(block);

  for (int b = 0; b < kMaxBlocks; ++b) {
    blockLinks[b] = kChainEnd;
    blockMap[b] = kFree;
  }

  totalBlocks = MapLength(block);
  usedBlocks = kReservedBlockCount;
  freeBlocks = 0;
  badBlocks = 0;
  entryCount = 0;
  mapSpareWord = static_cast<std::uint16_t>(GetBig16(mapSpares + kMapSpareWordOffset));

  // totalBlocks <= kMaxBlocks, so p + 1 stays inside the block buffer.
  std::int32_t markerAt[kMaxEntries];
  for (std::int32_t p = 0; p < totalBlocks; ++p) {
    const std::uint8_t value = block[p];
    if (value != kFree) ++usedBlocks;
    if (value == kBad) {
      blockMap[p] = kBad;
      ++badBlocks;
    } else if (value != kFree && p >= kFirstDataBlock) {
      // Held until a list below claims it: a used block no row lists is kept used by the
      // next directory write (device/layout.h, HeldValue).
      blockMap[p] = HeldValue(value);
    }
    if (p % 2 == 0 && entryCount < kMaxEntries) {
      const std::uint8_t next = block[p + 1];
      if (value == kMp3Header && next == kMp3Block) {
        markerAt[entryCount] = p;
        entries[entryCount++].isMp3 = 1;
      } else if (value == kOtherHeader && next == kOtherBlock) {
        markerAt[entryCount] = p;
        entries[entryCount++].isMp3 = 0;
      }
    }
  }
  freeBlocks = totalBlocks - usedBlocks;

  // The map stays in block for the audit; sectors are read beside it.
  std::uint8_t sector[kSectorDataBytes];
  listWordsUsed = 0;
  listsNotKept = 0;
  ListAudit audit(*this, block);
  for (std::int32_t k = 0; k < entryCount; ++k) {
    DirEntry& entry = entries[k];
    audit.Begin(k, markerAt[k]);
    const std::int32_t header = HeaderBlockOf(entry);
    const unsigned headerOnDevice = static_cast<unsigned>(header + link.blockOffset);
    StoredList& list = entry.list;
    list = StoredList{1, listWordsUsed, 0, 0, 0, {0, 0}, 0, 1, k, {}};

    // The list runs across sectors; read only as far as it goes.
    onPlayer.BeginList(k);
    std::uint32_t prev = 0;
    entry.firstBlock = 0;
    bool ended = false;
    bool ownHead = true;
    for (std::int32_t s = 0; s < link.sectorsPerBlock && !ended; ++s) {
      if (!LinkResult(RxSector(link, sector, spare, headerOnDevice, s))) return 0;
      for (int w = 0; w < kListWordsPerSector; ++w) {
        const std::uint32_t v = GetBig16(sector + kWordBytes * w);
        if (v == kListEnd) {
          ended = true;
          break;
        }
        onPlayer.AddListWord(k, static_cast<std::uint16_t>(v));
        // Unsigned, so that a number below the offset becomes huge and is refused too.
        std::uint32_t b = v - static_cast<std::uint32_t>(link.blockOffset);
        const bool inTable = b < static_cast<std::uint32_t>(kMaxBlocks);
        if (!inTable && rowFaultsOnly == 0) {
          SetError(err::kCorrupt, "%s", err::kCorruptText);
          return 0;
        }
        // Kept as the player's word less the offset, cut to 16 bits: written back, it is the
        // word it was.
        if (!inTable) b &= 0xFFFFu;
        if (s == 0 && w < kListFirstDataWord) {
          // Words 0 and 1 must name the entry's own header and info blocks. Whatever they
          // name instead is kept to be written back, but never linked or marked: it may be
          // a block of another entry's chain.
          const auto own = static_cast<std::uint32_t>(header + w);
          list.head[w] = static_cast<std::uint16_t>(v);
          list.headWords = w + 1;
          if (b != own) {
            if (ownHead) audit.ForeignHead(k, static_cast<std::int32_t>(b));
            ownHead = false;
          }
          b = own;
        } else {
          if (s == 0 && w == kListFirstDataWord) entry.firstBlock = static_cast<std::int32_t>(b);
          audit.DataBlock(k, b);
          if (hook != nullptr) hook->ListedDataBlock(k, static_cast<std::int32_t>(b));
          if (listWordsUsed < kListPoolWords) {
            listWords[listWordsUsed++] = static_cast<std::uint16_t>(b);
            ++list.length;
          } else {
            listsNotKept = 1;
          }
        }
        // A word past the table is no block to link or mark (only a data word can be one).
        if (b >= static_cast<std::uint32_t>(kMaxBlocks)) continue;
        if (prev != 0) blockLinks[prev] = static_cast<std::uint16_t>(b);
        blockMap[b] = kListedInUse;
        prev = b;
      }
    }
    if (list.headWords < kListFirstDataWord && ownHead) {
      audit.ForeignHead(k, -1);
      ownHead = false;
    }
    list.ownHead = ownHead ? 1 : 0;

    // Size and name from the spare areas of sectors 1 onward, only as far as the name goes:
    // the sector that holds its end is the last one read. Nothing after the end is used, so
    // the name field stays zero beyond it.
    std::memset(entry.name, 0, sizeof entry.name);
    const unsigned infoOnDevice = headerOnDevice + 1;
    bool nameEnded = false;
    for (std::int32_t s = info::kFirstReadSector; s < link.sectorsPerBlock && !nameEnded; ++s) {
      if (!LinkResult(RxSector(link, sector, spare, infoOnDevice, s))) return 0;
      // Sector s's spare area holds record offsets 16s .. 16s + 15.
      const int recordAt = kSectorSpareBytes * s;
      for (int i = 0; i < kSectorSpareBytes && !nameEnded; ++i) {
        const int offset = recordAt + i;
        if (offset < info::kName) continue;
        entry.name[offset - info::kName] = static_cast<char>(spare[i]);
        nameEnded = spare[i] == 0;
      }
      if (recordAt <= info::kSize && info::kSize < recordAt + kSectorSpareBytes) {
        entry.size = static_cast<std::int32_t>(GetBig32(spare + (info::kSize - recordAt)));
      }
    }

    entry.blockCount = entry.size / link.blockSize;
    entry.lastBlockBytes = entry.size % link.blockSize;
    if (entry.lastBlockBytes != 0) ++entry.blockCount;
    audit.End(k);
    NoteStoredRecord(*this, k);
  }
  onPlayer.Know(entryCount);
  return 1;
}

}  // namespace mpman
