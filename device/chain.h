// The one way to follow a file's chain of data blocks through blockLinks.
//
// A link table read from a damaged player can loop, or point outside the table. Every walk
// (directory writing, deletion, download, the upload's checks) goes through WalkChain, which
// never takes more than a given number of steps and never indexes outside blockLinks; a chain
// that breaks these bounds is reported as corrupt, and callers then fail with err::kCorrupt,
// "directory corrupt, initialization recommended".
#pragma once

#include <cstdint>

#include "device/mpman_device.h"

namespace mpman {

// What WalkChain returns for a chain that is not sound.
inline constexpr int kChainCorrupt = -1;

// Walks the chain that starts at first (0: no data block), through links, until a link of 0.
// Returns the number of blocks, or kChainCorrupt when a block number lies outside 1 ..
// kMaxBlocks - 1 or the chain has more than limit blocks (every loop does, since limit is at
// most kMaxBlocks). visit(block) is called for each block in chain order, only once the
// whole chain has proved sound: a corrupt chain is never visited at all, so a visitor may
// change the table (deletion clears links) without a half-done result on failure.
template <typename Visit>
int WalkChain(const std::uint16_t* links, std::int32_t first, int limit, Visit&& visit) {
  if (limit > kMaxBlocks) limit = kMaxBlocks;
  int count = 0;
  for (std::int32_t block = first; block != 0; block = links[block]) {
    if (block < 0 || block >= kMaxBlocks || count == limit) return kChainCorrupt;
    ++count;
  }
  std::int32_t block = first;
  for (int i = 0; i < count; ++i) {
    std::int32_t next = links[block];  // read before the visitor may clear it
    visit(block);
    block = next;
  }
  return count;
}

// Only checks and counts.
inline int ChainLength(const std::uint16_t* links, std::int32_t first, int limit) {
  return WalkChain(links, first, limit, [](std::int32_t) {});
}

}  // namespace mpman
