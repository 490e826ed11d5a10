/*
 * Builds a per-block picture of the player's memory from its directory. Read runs three steps in a
 * fixed order: Begin sets each block's starting use, List claims blocks for entries, and Finish
 * compares what is still free with the stored map. The lists and that map come from the record's
 * own copy when it is complete, otherwise over the link. The counts then work on the finished
 * arrays.
 */
#include "device/memory_map.h"

#include <cstring>

#include "device/layout.h"
#include "link/link_operations.h"

namespace mpman {

void MemoryMap::Begin(const DeviceDirectory& directory) {
  totalBlocks = directory.totalBlocks;
  if (totalBlocks > kMaxBlocks) totalBlocks = kMaxBlocks;
  if (totalBlocks < 0) totalBlocks = 0;
  entryCount = directory.entryCount < kMaxEntries ? directory.entryCount : kMaxEntries;
  offMedium = 0;
  std::memset(flags, 0, sizeof flags);
  std::memset(fileBlocks, 0, sizeof fileBlocks);
  std::memset(listedBy_, 0, sizeof listedBy_);
  for (int b = 0; b < kMaxBlocks; ++b) {
    owner[b] = -1;
    // Tested before the directory range, so a bad block below the first data block shows as bad.
    if (b < totalBlocks && directory.blockMap[b] == layout::kBad) {
      use[b] = BlockUse::kBad;
    } else {
      use[b] = b < layout::kFirstDataBlock ? BlockUse::kDirectory : BlockUse::kFree;
    }
  }
}

void MemoryMap::List(int entry, std::int32_t block) {
  if (block < 0 || block >= totalBlocks) {
    ++offMedium;
    return;
  }
  static_assert(kMaxEntries < 255, "entry + 1 fits a byte");
  // The + 1 keeps entry 0 apart from the zeros Begin leaves. If entry 3 lists block 200 twice, the
  // second call finds mark 4 and flags a loop. An entry's whole list must be fed before the next
  // entry's, or the mark is overwritten.
  const auto mark = static_cast<std::uint8_t>(entry + 1);
  ++fileBlocks[entry];
  if (listedBy_[block] == mark) flags[block] |= kFlagLoop;
  listedBy_[block] = mark;
  // With 3 entries the directory in use ends at block 7, so file data on block 8 is not flagged.
  if (block < layout::kFirstDirectoryBlock + layout::kDirectoryBlocksPerEntry * entryCount) {
    flags[block] |= kFlagOnDirectory;
  }
  // The first entry to list a block stays its owner; later ones only add the cross-link flag.
  if (owner[block] < 0) {
    owner[block] = static_cast<std::int16_t>(entry);
    use[block] = BlockUse::kFile;
  } else if (owner[block] != entry) {
    flags[block] |= kFlagCrossLinked;
  }
}

void MemoryMap::Finish(const std::uint8_t* storedMap) {
  if (storedMap == nullptr) return;
  for (int b = layout::kFirstDataBlock; b < totalBlocks; ++b) {
    const std::uint8_t stored = storedMap[b];
    // Needs every list to be in already, since a file block not yet listed would still be free
    // here and count as orphaned.
    if (use[b] == BlockUse::kFree && stored != layout::kFree && stored != layout::kBad) {
      use[b] = BlockUse::kOrphaned;
    }
  }
}

int MemoryMap::Read(MPManDevice& device) {
  Begin(device.GetDirectory());
  // What the directory read took from the player is all the map needs: reading it again
  // would only repeat the same verified bytes.
  const StoredBlocks& held = device.onPlayer;
  bool known = held.mapKnown != 0;
  // One unknown position sends the whole map to the link path.
  for (int e = 0; e < entryCount && known; ++e) known = held.positions[e].known != 0;
  if (known) {
    for (int e = 0; e < entryCount; ++e) {
      const StoredPosition& position = held.positions[e];
      for (std::int32_t w = layout::kListFirstDataWord; w < position.wordCount; ++w) {
        List(e,
             static_cast<std::int32_t>(held.words[position.wordsAt + w]) - device.link.blockOffset);
      }
    }
    Finish(held.map);
    return 1;
  }
  std::uint8_t block[kMaxBlockBytes];
  std::uint8_t spare[kSectorSpareBytes];
  for (int e = 0; e < entryCount; ++e) {
    const auto header =
        static_cast<unsigned>(device.HeaderBlockOf(device.entries[e]) + device.link.blockOffset);
    bool ended = false;
    for (int s = 0; s < device.link.sectorsPerBlock && !ended; ++s) {
      if (!device.LinkResult(RxSector(device.link, block, spare, header, s))) return 0;
      // Only sector 0 opens with the two words naming the header and info blocks.
      for (int w = s == 0 ? layout::kListFirstDataWord : 0; w < layout::kListWordsPerSector; ++w) {
        const std::uint32_t v = layout::GetBig16(block + layout::kWordBytes * w);
        if (v == layout::kListEnd) {
          ended = true;
          break;
        }
        List(e, static_cast<std::int32_t>(v) - device.link.blockOffset);
      }
    }
  }
  // Block 0 last: its data is the map as stored, whose letters show blocks marked used.
  if (!device.LinkResult(
          RxBlock(device.link, block, spare, 0, static_cast<unsigned>(device.link.blockOffset))))
    return 0;
  Finish(block);
  return 1;
}

std::int32_t MemoryMap::Count(BlockUse kind) const {
  std::int32_t n = 0;
  // Stops at totalBlocks because Begin also marks blocks beyond the medium free.
  for (int b = 0; b < totalBlocks; ++b) n += use[b] == kind ? 1 : 0;
  return n;
}

std::int32_t MemoryMap::CountFlagged(std::uint8_t flag) const {
  std::int32_t n = 0;
  // A mask of 3 counts only blocks that are both cross-linked and looping.
  for (int b = 0; b < totalBlocks; ++b) n += (flags[b] & flag) == flag ? 1 : 0;
  return n;
}

}  // namespace mpman
