// Editing the in-memory directory: finding, deleting and reordering entries. Nothing here
// talks to the player; the next TxDirectory carries the changes over.
#include <cstring>
#include <memory>
#include <new>

#include "device/chain.h"
#include "device/entry_fault.h"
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
  return DeleteEntryAt(static_cast<std::int32_t>(entry - entries));
}

namespace {

// Frees the blocks of the chain of the entry at position that no other entry's chain holds,
// and returns how many. The walks are bounded and stop where a chain repeats itself, so a
// loop or a block shared through the link table costs no other entry a block.
std::int32_t FreeUnsharedBlocks(MPManDevice& device, std::int32_t position) {
  constexpr std::uint8_t kHeld = 1;  // on another entry's chain
  constexpr std::uint8_t kSeen = 2;  // already passed on this entry's chain
  std::uint8_t marks[kMaxBlocks] = {};
  auto inTable = [](std::int32_t b) { return b > 0 && b < kMaxBlocks; };
  for (std::int32_t j = 0; j < device.entryCount && j < kMaxEntries; ++j) {
    if (j == position) continue;
    std::int32_t b = device.entries[j].firstBlock;
    for (int steps = 0; inTable(b) && steps < kMaxBlocks; ++steps) {
      marks[b] |= kHeld;
      b = device.blockLinks[b];
    }
  }
  std::int32_t freed = 0;
  std::int32_t b = device.entries[position].firstBlock;
  for (int steps = 0; inTable(b) && (marks[b] & kSeen) == 0 && steps < kMaxBlocks; ++steps) {
    const std::int32_t next = device.blockLinks[b];
    marks[b] |= kSeen;
    if ((marks[b] & kHeld) == 0 && b >= kFirstDataBlock && b < device.totalBlocks) {
      device.blockMap[b] = kFree;
      device.blockLinks[b] = kChainEnd;
      ++freed;
    }
    b = next;
  }
  return freed;
}

}  // namespace

int MPManDevice::DeleteEntryAt(std::int32_t position) {
  if (position < 0 || position >= entryCount || position >= kMaxEntries) {
    SetError(err::kInvalidPosition, "%s", err::kInvalidPositionText);
    return 0;
  }
  DirEntry* entry = entries + position;
  std::int32_t released = entry->blockCount;
  if (entry->fault.kind == kEntrySound) {
    // A looping or overlong chain is refused before anything is freed.
    if (ChainLength(blockLinks, entry->firstBlock, kMaxBlocks) == kChainCorrupt) {
      SetError(err::kCorrupt, "%s", err::kCorruptText);
      return 0;
    }
    WalkChain(blockLinks, entry->firstBlock, kMaxBlocks, [&](std::int32_t block) {
      blockMap[block] = kFree;
      blockLinks[block] = kChainEnd;
    });
  } else {
    // Its list cannot be trusted, nor its size: it must not take another file's blocks along.
    released = FreeUnsharedBlocks(*this, position);
  }

  --entryCount;
  usedBlocks -= released;
  freeBlocks += released;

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
