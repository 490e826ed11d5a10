// The player's memory block by block, as its directory describes it: what `mpman map` draws.
//
// Each block is free, bad, part of the directory area (block 0 with the map, reserved block
// 1, the header and info blocks 2 to 129), a data block of the entry at some position, or
// marked used in block 0 without any entry listing it (orphaned). On top of that a block can
// be flagged: listed by two entries (cross-linked), listed twice by one entry (its chain
// loops there), or file data on a directory block in use. The entries' blocks come from
// their header blocks' lists, as stored, not from the link table the directory read builds
// (which keeps one next block per block and so loses track of a list past a shared block).
// Read takes block 0 and the header blocks' lists as the last directory read (verified) or
// write left them on the player; only what the record does not know is read again: the
// directory, no file data.
#pragma once

#include <cstdint>

#include "device/mpman_device.h"

namespace mpman {

enum class BlockUse : std::uint8_t {
  kFree,
  kBad,
  kDirectory,  // blocks 0 to 129 that hold no file data
  kFile,       // a data block of the entry at owner
  kOrphaned,   // marked used in block 0, listed by no entry
};

enum BlockFlag : std::uint8_t {
  kFlagCrossLinked = 1,  // another entry lists it too
  kFlagLoop = 2,         // its entry lists it twice
  kFlagOnDirectory = 4,  // file data on block 0, 1 or a header or info block in use
};

struct MemoryMap {
  std::int32_t totalBlocks = 0;
  std::int32_t entryCount = 0;
  BlockUse use[kMaxBlocks];
  std::uint8_t flags[kMaxBlocks];
  std::int16_t owner[kMaxBlocks];        // first entry that lists it (kFile), else -1
  std::int32_t fileBlocks[kMaxEntries];  // data blocks each entry lists on the medium
  std::int32_t offMedium = 0;            // listed block numbers past the medium's end

  // The directory read by RxDirectory (its entries, size and bad blocks), then block 0 as
  // stored and every entry's list: from device.onPlayer when it knows them all (no wire
  // traffic), else read from the player. 0 when a block or sector cannot be read, with the
  // error in device (a failed sector read stores none).
  int Read(MPManDevice& device);

  // The three steps of Read, for a directory at hand: Begin with the directory's size, bad
  // blocks and entry count; List for each data block an entry lists, in list order; Finish
  // with block 0's data as stored (null: nothing is orphaned).
  void Begin(const DeviceDirectory& directory);
  void List(int entry, std::int32_t block);
  void Finish(const std::uint8_t* storedMap);

  // Number of blocks with the use, or with every bit of flag.
  std::int32_t Count(BlockUse kind) const;
  std::int32_t CountFlagged(std::uint8_t flag) const;

 private:
  std::uint8_t listedBy_[kMaxBlocks];  // the last entry + 1 that listed it
};

}  // namespace mpman
