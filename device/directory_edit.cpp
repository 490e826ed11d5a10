// Editing the in-memory directory: entry positions, finding, deleting and reordering entries.
// Nothing here talks to the player; the next TxDirectory carries the changes over.
#include <cstring>
#include <memory>
#include <new>

#include "device/chain.h"
#include "device/entry_fault.h"
#include "device/entry_list.h"
#include "device/errors.h"
#include "device/layout.h"
#include "device/mpman_device.h"

namespace mpman {

using namespace layout;

std::int32_t PlayerDirectory::HeaderBlockOf(const DirEntry& entry) const {
  return 2 + 2 * static_cast<std::int32_t>(&entry - entries);
}

DirEntry* PlayerDirectory::FindEntry(const char* name) {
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

// Frees the blocks of the list of the entry at position that no other entry's list holds, and
// returns how many. The other entries' stored lists count as they were read; a chain in the
// link table (an entry made in memory) is followed within bounds and up to where it repeats
// itself, so a loop or a block shared through the table costs no other entry a block.
std::int32_t FreeUnsharedBlocks(MPManDevice& device, std::int32_t position) {
  constexpr std::uint8_t kHeld = 1;  // on another entry's list
  constexpr std::uint8_t kSeen = 2;  // already passed on this entry's list
  std::uint8_t marks[kMaxBlocks] = {};
  auto inTable = [](std::int32_t b) { return b > 0 && b < kMaxBlocks; };
  // Every block of a chain in the table, in order, up to where it leaves the table or has
  // taken kMaxBlocks steps.
  auto eachChainBlock = [&](std::int32_t first, auto&& visit) {
    std::int32_t b = first;
    for (int steps = 0; inTable(b) && steps < kMaxBlocks; ++steps) {
      const std::int32_t next = device.blockLinks[b];
      if (!visit(b)) return;
      b = next;
    }
  };
  for (std::int32_t j = 0; j < device.entryCount && j < kMaxEntries; ++j) {
    if (j == position) continue;
    const DirEntry& other = device.entries[j];
    if (HasStoredList(other)) {
      ForEachListedBlock(device, other, kListPoolWords, [&](std::int32_t b) {
        if (inTable(b)) marks[b] |= kHeld;
      });
    } else {
      eachChainBlock(other.firstBlock, [&](std::int32_t b) {
        marks[b] |= kHeld;
        return true;
      });
    }
  }
  std::int32_t freed = 0;
  auto release = [&](std::int32_t b) {
    if (!inTable(b) || (marks[b] & kSeen) != 0) return false;
    marks[b] |= kSeen;
    if ((marks[b] & kHeld) == 0 && b >= kFirstDataBlock && b < device.totalBlocks) {
      device.blockMap[b] = kFree;
      device.blockLinks[b] = kChainEnd;
      ++freed;
    }
    return true;
  };
  const DirEntry& entry = device.entries[position];
  if (HasStoredList(entry)) {
    ForEachListedBlock(device, entry, kListPoolWords, [&](std::int32_t b) { release(b); });
  } else {
    eachChainBlock(entry.firstBlock, release);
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
    if (ForEachListedBlock(*this, *entry, kMaxBlocks, [](std::int32_t) {}) == kChainCorrupt) {
      SetError(err::kCorrupt, "%s", err::kCorruptText);
      return 0;
    }
    ForEachListedBlock(*this, *entry, kMaxBlocks, [&](std::int32_t block) {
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
