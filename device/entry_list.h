// The data blocks an entry lists, in list order, whichever way the record holds them: the
// stored list of an entry read from the player (DirEntry::list), or the chain in blockLinks of
// an entry made in memory. Directory writing, deletion, download and the upload's checks all
// go through ForEachListedBlock, so that an entry read from a damaged player is handled by the
// list it has, never by what the shared link table makes of it.
#pragma once

#include <cstdint>

#include "device/chain.h"
#include "device/mpman_device.h"

namespace mpman {

// Whether the entry's list lies in the directory's listWords (else its chain is its list).
inline bool HasStoredList(const DirEntry& entry) {
  return entry.list.kept != 0;
}

// Calls visit(block) for each data block the entry lists and returns how many, or
// kChainCorrupt (nothing visited) when the list cannot be followed within limit blocks: a
// chain that loops or leaves the table, or a stored list outside listWords or longer than
// limit. A stored list may name a block twice or a block off the medium: it is visited as
// stored.
template <typename Visit>
int ForEachListedBlock(const DeviceDirectory& directory, const DirEntry& entry, int limit,
                       Visit&& visit) {
  if (!HasStoredList(entry)) {
    return WalkChain(directory.blockLinks, entry.firstBlock, limit, visit);
  }
  const StoredList& list = entry.list;
  if (list.at < 0 || list.length < 0 || list.length > limit ||
      list.length > kListPoolWords - list.at) {
    return kChainCorrupt;
  }
  for (std::int32_t i = 0; i < list.length; ++i)
    visit(std::int32_t{directory.listWords[list.at + i]});
  return list.length;
}

}  // namespace mpman
