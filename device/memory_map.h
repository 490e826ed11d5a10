// The player's memory block by block, as the directory describes it: what `mpman map` draws.
//
// Each block is free, bad, part of the directory area (block 0 with the map, reserved block
// 1, the header and info blocks 2 to 129), a data block of the entry at some position, or
// marked used in block 0 without any entry's chain holding it. On top of that a block can be
// flagged: held by two entries' chains (cross-linked), the block where a chain runs back into
// itself (a loop), data on a directory block, or a used mark no chain explains (orphaned).
// Built from the directory part alone, plus block 0's map bytes as stored; no data block is
// read.
#pragma once

#include <cstdint>

#include "device/mpman_device.h"

namespace mpman {

enum class BlockUse : std::uint8_t {
  kFree,
  kBad,
  kDirectory,  // blocks 0 to 129 that hold no file data
  kFile,       // a data block of the entry at owner
  kOrphaned,   // marked used in block 0, held by no chain
};

enum BlockFlag : std::uint8_t {
  kFlagCrossLinked = 1,  // another entry's chain holds it too
  kFlagLoop = 2,         // a chain comes back to it
  kFlagOnDirectory = 4,  // file data on block 0, 1 or a header or info block in use
};

struct MemoryMap {
  std::int32_t totalBlocks = 0;
  BlockUse use[kMaxBlocks];
  std::uint8_t flags[kMaxBlocks];
  std::int16_t owner[kMaxBlocks];        // entry position for kFile, else -1
  std::int16_t secondOwner[kMaxBlocks];  // the other entry of a cross-linked block, else -1
  std::int32_t fileBlocks[kMaxEntries];  // data blocks drawn for each entry

  // From a directory read by RxDirectory. storedMap: block 0's data as on the player
  // (totalBlocks bytes), or null when it is not at hand (then nothing is kOrphaned).
  void Build(const DeviceDirectory& directory, const std::uint8_t* storedMap);

  // Number of blocks with the use, or with every bit of flag.
  std::int32_t Count(BlockUse kind) const;
  std::int32_t CountFlagged(std::uint8_t flag) const;
};

}  // namespace mpman
