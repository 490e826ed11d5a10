// Editing the in-memory directory: finding, deleting and reordering entries. Nothing here
// talks to the player; the next TxDirectory carries the changes over.
#include <cstring>
#include <memory>
#include <new>

#include "device/chain.h"
#include "device/errors.h"
#include "device/layout.h"
#include "device/mpman_device.h"

namespace mpman {

using namespace layout;

DirEntry* MPManDevice::FindEntry(const char* name) {
  if (name == nullptr) return nullptr;
  for (std::int32_t i = 0; i < entryCount && i < kMaxEntries; ++i) {
    const char* candidate = entries[i].name;
    // A name without its terminator inside the field matches nothing.
    if (std::memchr(candidate, '\0', kNameBytes) != nullptr && std::strcmp(candidate, name) == 0) {
      return &entries[i];
    }
  }
  return nullptr;
}

int MPManDevice::DeleteEntry(const char* name) {
  DirEntry* entry = FindEntry(name);
  if (entry == nullptr) {
    SetError(err::kNotPresent, err::kNotPresentFormat, name != nullptr ? name : "");
    return 0;
  }
  // A looping or overlong chain is refused before anything is freed.
  if (ChainLength(blockLinks, entry->firstBlock, kMaxBlocks) == kChainCorrupt) {
    SetError(err::kCorrupt, "%s", err::kCorruptText);
    return 0;
  }
  WalkChain(blockLinks, entry->firstBlock, kMaxBlocks, [&](std::int32_t block) {
    blockMap[block] = kFree;
    blockLinks[block] = kChainEnd;
  });

  --entryCount;
  usedBlocks -= entry->blockCount;
  freeBlocks += entry->blockCount;

  // Close the gap; the old last element keeps a stale copy beyond entryCount.
  const DirEntry* last = entries + (entryCount < kMaxEntries ? entryCount : kMaxEntries - 1);
  for (DirEntry* at = entry; at < last; ++at) at[0] = at[1];
  return 1;
}

int MPManDevice::DeleteAllEntries() {
  while (entryCount > 0) {
    // The name moves while the entries close up; delete by a copy of it.
    char name[kNameBytes];
    std::memcpy(name, entries[0].name, sizeof name);
    name[kNameBytes - 1] = '\0';
    if (!DeleteEntry(name)) return 0;
  }
  return 1;
}

int MPManDevice::ReorderEntries(const std::uint32_t* positions, std::uint32_t count) {
  std::unique_ptr<DirEntry[]> scratch(new (std::nothrow) DirEntry[kMaxEntries]);
  if (!scratch) {
    SetError(err::kNewFailed, "%s", err::kNewFailedText);
    return 0;
  }
  std::memcpy(scratch.get(), entries, sizeof entries);
  const std::uint32_t n = static_cast<std::uint32_t>(
      entryCount < 0 ? 0 : (entryCount > kMaxEntries ? kMaxEntries : entryCount));

  // A position taken twice would put one entry, and its chain, in two places.
  bool taken[kMaxEntries] = {};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t v = i < n && positions != nullptr ? positions[i] : n;
    if (v >= n || taken[v]) {
      SetError(err::kInvalidPosition, "%s", err::kInvalidPositionText);
      return 0;
    }
    taken[v] = true;
    scratch[i] = entries[v];
  }
  std::memcpy(entries, scratch.get(), sizeof entries);
  return 1;
}

}  // namespace mpman
