/*
 * Adds up reserved, bad and listed blocks and compares the sum with usedBlocks; blocks past
 * kMaxBlocks are not looked at.
 */
#include "player/stored_directory.h"

#include "device/layout.h"

namespace mpman::player {

bool MapAgreesWithLists(const DirectoryTable& table) {
  std::int32_t held = layout::kReservedBlockCount + table.badBlocks;
  for (std::int32_t b = layout::kReservedBlockCount; b < table.totalBlocks && b < kMaxBlocks; ++b) {
    if (table.blockMap[b] == layout::kListedInUse) ++held;
  }
  return held == table.usedBlocks;
}

}  // namespace mpman::player
