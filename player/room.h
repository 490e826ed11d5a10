// How much a player can really still take, from its directory as read: the figures the hosts
// show and the pre-flight of an upload checks against. They follow the upload's own rules
// (transfer/): a file of n bytes takes n / blockSize + 1 data blocks, one more entry needs two
// free blocks beyond its data, data blocks come only from block 130 up (the free directory
// blocks below are never handed out), one header block lists a file's blocks, and the
// directory has 64 entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/mpman_device.h"

namespace mpman::player {

struct Room {
  std::int32_t blockSize = 0;
  std::int32_t totalBlocks = 0;
  std::int32_t usedBlocks = 0;
  std::int32_t freeBlocks = 0;
  std::int32_t entryCount = 0;
  std::int32_t allocatableBlocks = 0;  // free blocks the upload can give to file data
};

Room RoomOf(const MPManDevice& device);

// n / blockSize + 1.
std::int64_t BlocksForFile(std::int64_t bytes, std::int32_t blockSize);
// The data blocks that more files may take between them: 0 when the directory is full.
std::int32_t FreeDataBlocks(const Room& room);
// The data blocks one more file may take: FreeDataBlocks, no more than one header lists.
std::int32_t StorableBlocks(const Room& room);
// The size in bytes of the largest file one more upload can store (0: none).
std::int64_t StorableBytes(const Room& room);

// The verdict on storing files of these sizes, in this order, on top of what the player holds.
struct FitVerdict {
  enum Kind { kFits, kTooManyEntries, kNoRoom, kTooLargeForOneEntry } kind = kFits;
  std::int64_t neededBlocks = 0;  // data blocks of all the files
  std::int64_t bytes = 0;         // the files' bytes
  std::size_t firstMisfit = 0;    // kNoRoom, kTooLargeForOneEntry: the first file refused
  Room after;                     // the room left once all of them are stored (kFits)
};
FitVerdict CheckFit(const Room& room, const std::vector<std::int64_t>& sizes);

}  // namespace mpman::player
