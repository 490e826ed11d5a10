#include "device/memory_map.h"

#include <cstring>

#include "device/entry_fault.h"
#include "device/layout.h"

namespace mpman {

void MemoryMap::Build(const DeviceDirectory& directory, const std::uint8_t* storedMap) {
  totalBlocks = directory.totalBlocks;
  if (totalBlocks > kMaxBlocks) totalBlocks = kMaxBlocks;
  if (totalBlocks < 0) totalBlocks = 0;
  std::memset(flags, 0, sizeof flags);
  std::memset(fileBlocks, 0, sizeof fileBlocks);
  for (int b = 0; b < kMaxBlocks; ++b) {
    owner[b] = -1;
    secondOwner[b] = -1;
    if (b < layout::kFirstDataBlock) {
      use[b] = BlockUse::kDirectory;
    } else {
      use[b] = directory.blockMap[b] == layout::kBad ? BlockUse::kBad : BlockUse::kFree;
    }
  }
  for (int b = 0; b < layout::kFirstDataBlock && b < totalBlocks; ++b) {
    if (directory.blockMap[b] == layout::kBad) use[b] = BlockUse::kBad;
  }

  // Each entry's chain, walked as far as it is sound: no further than the medium, not round
  // a loop (a block met again in the same walk is where the loop closes), and no further
  // than the block where the directory read found the entry's list at fault: past it the
  // link table no longer follows that entry's list.
  static_assert(kMaxEntries <= 127, "positions fit the owner table");
  std::uint16_t seenBy[kMaxBlocks];
  std::memset(seenBy, 0, sizeof seenBy);
  const int entryCount = directory.entryCount < kMaxEntries ? directory.entryCount : kMaxEntries;
  for (int e = 0; e < entryCount; ++e) {
    const auto mark = static_cast<std::uint16_t>(e + 1);
    const EntryFault& fault = directory.entries[e].fault;
    for (std::int32_t b = directory.entries[e].firstBlock; b > 0 && b < totalBlocks;
         b = directory.blockLinks[b]) {
      if (seenBy[b] == mark) {
        flags[b] |= kFlagLoop;
        break;
      }
      if (b == fault.block) {
        if (fault.kind == kFaultBlockListedTwice) flags[b] |= kFlagLoop;
        if (fault.kind == kFaultSharedBlock) flags[b] |= kFlagCrossLinked;
        if (fault.kind == kFaultDirectoryBlock) flags[b] |= kFlagOnDirectory;
      }
      const bool stopHere =
          b == fault.block && fault.kind != kEntrySound && fault.kind != kFaultLengthMismatch;
      seenBy[b] = mark;
      ++fileBlocks[e];
      if (b < layout::kFirstDirectoryBlock + layout::kDirectoryBlocksPerEntry * entryCount) {
        flags[b] |= kFlagOnDirectory;
      }
      if (owner[b] >= 0) {
        flags[b] |= kFlagCrossLinked;
        if (secondOwner[b] < 0) secondOwner[b] = static_cast<std::int16_t>(e);
      } else {
        owner[b] = static_cast<std::int16_t>(e);
        use[b] = BlockUse::kFile;
      }
      if (stopHere) break;
    }
  }

  // A block that block 0 marks in use (a letter) that no chain reached.
  if (storedMap == nullptr) return;
  for (int b = layout::kFirstDataBlock; b < totalBlocks; ++b) {
    const std::uint8_t stored = storedMap[b];
    if (use[b] == BlockUse::kFree && stored != layout::kFree && stored != layout::kBad) {
      use[b] = BlockUse::kOrphaned;
    }
  }
}

std::int32_t MemoryMap::Count(BlockUse kind) const {
  std::int32_t n = 0;
  for (int b = 0; b < totalBlocks; ++b) n += use[b] == kind ? 1 : 0;
  return n;
}

std::int32_t MemoryMap::CountFlagged(std::uint8_t flag) const {
  std::int32_t n = 0;
  for (int b = 0; b < totalBlocks; ++b) n += (flags[b] & flag) == flag ? 1 : 0;
  return n;
}

}  // namespace mpman
