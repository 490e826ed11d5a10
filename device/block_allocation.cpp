// Choosing data blocks for an upload: the free-block search, block states and the question
// whether a block already belongs to a file.
#include "device/chain.h"
#include "device/entry_list.h"
#include "device/layout.h"
#include "device/mpman_device.h"

namespace mpman {

using namespace layout;

std::int32_t PlayerDirectory::FindFreeBlock() {
  // From the top down, and never into the directory blocks 2..129: a data block there would
  // be overwritten by the header or info block of a later entry.
  const std::int32_t top = totalBlocks < kMaxBlocks ? totalBlocks : kMaxBlocks;
  for (std::int32_t b = top - 1; b >= kFirstDataBlock; --b) {
    if (blockMap[b] == kFree) return b;
  }
  return 0;
}

void PlayerDirectory::SetBlockState(std::int32_t block, std::uint8_t state) {
  if (block >= 0 && block < kMaxBlocks) blockMap[block] = state;
}

int PlayerDirectory::BlockInAnyChain(std::int32_t block) const {
  bool found = false;
  for (std::int32_t i = 0; i < entryCount && i < kMaxEntries; ++i) {
    const int length = ForEachListedBlock(*this, entries[i], kListPoolWords,
                                          [&](std::int32_t b) { found = found || b == block; });
    if (length == kChainCorrupt) return kChainCorrupt;
    if (found) return 1;
  }
  return 0;
}

}  // namespace mpman
