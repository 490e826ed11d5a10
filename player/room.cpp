/*
 * Works out from the directory in memory how much more can be stored. RoomOf takes the counts from
 * the device once, and the other functions compute from plain values without touching it. CheckFit
 * plays an upload through on a copy of the Room, file by file, so its verdict holds only while the
 * directory stays as it was.
 */
#include "player/room.h"

#include <algorithm>

#include "device/layout.h"
#include "device/mpman_device.h"

namespace mpman::player {

using namespace layout;

namespace {

// Two free blocks beyond the data, as the upload asks for them.
constexpr std::int32_t kUploadReserve = 2;

}  // namespace

Room RoomOf(const MPManDevice& device) {
  Room room;
  room.blockSize = device.link.blockSize;
  room.totalBlocks = device.totalBlocks;
  room.usedBlocks = device.usedBlocks;
  room.freeBlocks = device.freeBlocks;
  room.entryCount = device.entryCount;
  // kMaxBlocks caps the walk so that a larger totalBlocks cannot lead past the block map.
  const std::int32_t top = std::min(device.totalBlocks, kMaxBlocks);
  for (std::int32_t b = kFirstDataBlock; b < top; ++b) {
    if (device.blockMap[b] == kFree) ++room.allocatableBlocks;
  }
  return room;
}

std::int64_t BlocksForFile(std::int64_t bytes, std::int32_t blockSize) {
  return blockSize > 0 ? bytes / blockSize + 1 : 0;
}

// With 100 allocatable and 90 free blocks, 88 remain after the reserve; 1 free block would give
// -1, which becomes 0.
std::int32_t FreeDataBlocks(const Room& room) {
  if (room.entryCount >= kMaxEntries || room.blockSize <= 0) return 0;
  return std::max(std::min(room.allocatableBlocks, room.freeBlocks - kUploadReserve), 0);
}

std::int32_t StorableBlocks(const Room& room) {
  if (room.blockSize <= 0) return 0;
  return std::min(FreeDataBlocks(room), MaxListedDataBlocks(room.blockSize));
}

std::int64_t StorableBytes(const Room& room) {
  const std::int32_t blocks = StorableBlocks(room);
  // A file of blocks * blockSize bytes would need one block more.
  return blocks > 0 ? static_cast<std::int64_t>(blocks) * room.blockSize - 1 : 0;
}

FitVerdict CheckFit(const Room& room, const std::vector<std::int64_t>& sizes) {
  FitVerdict verdict;
  Room left = room;
  for (std::int64_t size : sizes) {
    verdict.neededBlocks += BlocksForFile(size, room.blockSize);
    verdict.bytes += size;
  }
  if (static_cast<std::int64_t>(room.entryCount) + static_cast<std::int64_t>(sizes.size()) >
      kMaxEntries) {
    verdict.kind = FitVerdict::kTooManyEntries;
    return verdict;
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::int64_t blocks = BlocksForFile(sizes[i], room.blockSize);
    if (room.blockSize > 0 && blocks > MaxListedDataBlocks(room.blockSize)) {
      verdict.kind = FitVerdict::kTooLargeForOneEntry;
      verdict.firstMisfit = i;
      return verdict;
    }
    // With 12 allocatable and 12 free blocks the limit is 10. A first file of 6 blocks leaves 6
    // and 6, so the limit drops to 4 and a second of 5 is refused with firstMisfit 1.
    if (blocks > FreeDataBlocks(left)) {
      verdict.kind = FitVerdict::kNoRoom;
      verdict.firstMisfit = i;
      return verdict;
    }
    // The casts lose nothing: blocks is no larger than the 32-bit limit just tested.
    left.allocatableBlocks -= static_cast<std::int32_t>(blocks);
    left.freeBlocks -= static_cast<std::int32_t>(blocks);
    left.usedBlocks += static_cast<std::int32_t>(blocks);
    ++left.entryCount;
  }
  verdict.after = left;
  return verdict;
}

}  // namespace mpman::player
