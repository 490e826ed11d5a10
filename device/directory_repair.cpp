#include "device/directory_repair.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "device/entry_fault.h"
#include "device/entry_list.h"
#include "device/layout.h"
#include "device/stored_name.h"

namespace mpman {
namespace {

using namespace layout;

constexpr std::int32_t kNoChain = -1;

bool InData(const MPManDevice& device, std::int32_t block) {
  return block >= kFirstDataBlock && block < device.totalBlocks && block < kMaxBlocks;
}

// A whole chain of records as a row lists it: the first block and the bytes, or kNoChain.
struct RowChain {
  std::int32_t first = kNoChain;
  std::int32_t blocks = 0;
  std::int32_t bytes = 0;
  std::int32_t isMp3 = 0;
};

// Whether the row's list is a whole chain: each listed block carries the record of its place
// (index, previous but for the first block, next, full but for the last, which ends the
// chain and is not full), all with one tag.
RowChain ChainOfList(const MPManDevice& device, const RecoveryScan& scan, const DirEntry& entry) {
  RowChain chain;
  if (!HasStoredList(entry) || entry.list.length <= 0) return chain;
  const StoredList& list = entry.list;
  if (list.at < 0 || list.length > kListPoolWords - list.at) return chain;
  const std::int32_t offset = device.link.blockOffset;
  char tag[kTagBytes] = {};
  std::int32_t bytes = 0;
  for (std::int32_t i = 0; i < list.length; ++i) {
    const std::int32_t block = device.listWords[list.at + i];
    if (!InData(device, block) || scan.blockState[block] != RecoveryScan::kRecord) return {};
    const DataBlockSpare record = scan.RecordOf(block);
    if (record.index != static_cast<std::uint16_t>(i)) return {};
    if (i == 0) {
      // The first block's previous is the header block of the position it was uploaded to.
      const std::int32_t header = static_cast<std::int32_t>(record.previous) - offset;
      if (header < kFirstDirectoryBlock || header >= kFirstDataBlock ||
          (header - kFirstDirectoryBlock) % kDirectoryBlocksPerEntry != 0) {
        return {};
      }
      std::memcpy(tag, record.tag, kTagBytes);
    } else if (std::memcmp(tag, record.tag, kTagBytes) != 0 ||
               record.previous != ToDeviceBlock(device.listWords[list.at + i - 1], offset)) {
      return {};
    }
    const bool last = i + 1 == list.length;
    if (last) {
      if (record.next != kNoNextBlock || record.bytesUsed >= device.link.blockSize) return {};
    } else if (record.next != ToDeviceBlock(device.listWords[list.at + i + 1], offset) ||
               record.bytesUsed != device.link.blockSize) {
      return {};
    }
    bytes += record.bytesUsed;
  }
  chain.first = device.listWords[list.at];
  chain.blocks = list.length;
  chain.bytes = bytes;
  chain.isMp3 = std::memcmp(tag, kMp3Tag, kTagBytes) == 0 ? 1 : 0;
  return chain;
}

// Whether the info block read for position describes the chain: it names its own blocks and
// the chain's first block with the chain's type (its size may be what was damaged).
bool Describes(const RecoveredName& name, const RowChain& chain) {
  return name.read != 0 && name.valid != 0 && name.firstBlock == chain.first &&
         (name.isMp3 != 0) == (chain.isMp3 != 0);
}

// The position whose info block describes the chain, its size included where one does; -1.
std::int32_t InfoDescribing(const RecoveryScan& scan, const RowChain& chain) {
  std::int32_t found = -1;
  for (std::int32_t p = 0; p < kMaxEntries; ++p) {
    const RecoveredName& name = scan.names[p];
    if (!Describes(name, chain)) continue;
    if (name.size == chain.bytes) return p;
    if (found < 0) found = p;
  }
  return found;
}

void SetName(RepairedRow* row, const char* name) {
  std::memset(row->name, 0, sizeof row->name);
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(info::kNameChars) && name[n] != '\0') ++n;
  std::memcpy(row->name, name, n);
}

void MadeUpName(RepairedRow* row, std::int32_t chainIndex) {
  char name[32];
  std::snprintf(name, sizeof name, "recovered-%02d.%s", static_cast<int>(chainIndex + 1),
                row->isMp3 ? "mp3" : "bin");
  SetName(row, name);
  row->nameSource = kNameMadeUp;
  row->nameAt = chainIndex;
}

// Whether block holds part of a file: it lies on a chain the scan rebuilt, or carries a
// record of its own (a chain's later block whose first one is gone or marked bad).
bool HoldsPart(const RecoveryScan& scan, std::int32_t block) {
  return scan.inChain[block] != 0 || scan.blockState[block] == RecoveryScan::kRecord;
}

// The scan's index of the chain that starts at first, or -1 (a row's chain whose first block
// names no header block is none of the scan's).
std::int32_t ScanChainAt(const RecoveryScan& scan, std::int32_t first) {
  for (std::int32_t c = 0; c < scan.chainCount; ++c) {
    if (scan.chains[c].firstBlock == first) return c;
  }
  return -1;
}

}  // namespace

int ReadPositionNames(MPManDevice& device, RecoveryScan& scan, std::int32_t count) {
  for (std::int32_t p = 0; p < count && p < kMaxEntries; ++p) {
    if (scan.names[p].read) continue;
    if (!ReadRecoveredName(device, p, scan.totalBlocks, &scan.names[p])) return 0;
  }
  return 1;
}

bool RepairPlan::ChangesAnything(const DeviceDirectory& device, bool freePartial) const {
  if (dropCount > 0 || freed.count > 0 || marked.count > 0 || resized > 0 || retyped > 0) {
    return true;
  }
  if (freePartial && partial.count > 0) return true;
  if (rowCount != device.entryCount) return true;
  for (std::int32_t k = 0; k < rowCount; ++k) {
    const RepairedRow& row = rows[k];
    if (row.from != k || std::strncmp(row.name, device.entries[k].name, kNameBytes) != 0) {
      return true;
    }
  }
  return false;
}

void PlanDirectoryRepair(const MPManDevice& device, const std::uint8_t* storedMap,
                         const RecoveryScan& scan, RepairPlan* plan) {
  *plan = RepairPlan{};
  const std::int32_t n = device.entryCount < kMaxEntries ? device.entryCount : kMaxEntries;

  RowChain chains[kMaxEntries];
  for (std::int32_t k = 0; k < n; ++k) chains[k] = ChainOfList(device, scan, device.entries[k]);

  // The rows on whole chains, each chain once: the row whose own info record, size and type
  // describe it best, the earlier of equals.
  auto rank = [&](std::int32_t k) {
    const DirEntry& entry = device.entries[k];
    int r = 0;
    if (Describes(scan.names[k], chains[k])) r += 4;
    if (entry.size == chains[k].bytes) r += 2;
    if ((entry.isMp3 != 0) == (chains[k].isMp3 != 0)) r += 1;
    return r;
  };
  std::int32_t keeper[kMaxEntries];
  for (std::int32_t k = 0; k < n; ++k) {
    keeper[k] = -1;
    if (chains[k].first == kNoChain) continue;
    std::int32_t best = k;
    for (std::int32_t j = 0; j < n; ++j) {
      if (j == k || chains[j].first != chains[k].first) continue;
      if (rank(j) > rank(best) || (rank(j) == rank(best) && j < best)) best = j;
    }
    keeper[k] = best;
  }

  // Blocks the kept rows hold.
  auto held = std::make_unique<std::uint8_t[]>(kMaxBlocks);
  std::memset(held.get(), 0, kMaxBlocks);
  auto hold = [&](std::int32_t first) {
    std::int32_t block = first;
    for (std::int32_t steps = 0; InData(device, block) && steps < kMaxBlocks; ++steps) {
      held[block] = 1;
      const DataBlockSpare record = scan.RecordOf(block);
      if (record.next == kNoNextBlock) break;
      block = static_cast<std::int32_t>(record.next) - device.link.blockOffset;
    }
  };

  for (std::int32_t k = 0; k < n; ++k) {
    const DirEntry& entry = device.entries[k];
    if (chains[k].first == kNoChain) {
      plan->drops[plan->dropCount++] = {k, kDropNoChain, -1};
      continue;
    }
    if (keeper[k] != k) continue;  // told below, once the keeper has its place
    RepairedRow& row = plan->rows[plan->rowCount++];
    row = RepairedRow{};
    row.from = k;
    row.firstBlock = chains[k].first;
    row.blocks = chains[k].blocks;
    row.size = chains[k].bytes;
    row.isMp3 = chains[k].isMp3;
    const std::int32_t info = InfoDescribing(scan, chains[k]);
    if (Describes(scan.names[k], chains[k])) {
      SetName(&row, entry.name);
      row.nameSource = kNameOfRow;
    } else if (info >= 0) {
      SetName(&row, scan.names[info].name);
      row.nameSource = kNameFromInfo;
      row.nameAt = info;
    } else if (!scan.names[k].valid && entry.size == chains[k].bytes &&
               StoredNameProblem(entry.name, std::strlen(entry.name)) == NameProblem::kNone) {
      // An info record that names no chain at all cannot say whose name it holds; one that
      // names another chain holds another file's (an order cut short between a row's two
      // blocks), and is not taken.
      SetName(&row, entry.name);
      row.nameSource = kNameOfRowUncertain;
    } else {
      const std::int32_t c = ScanChainAt(scan, chains[k].first);
      MadeUpName(&row, c >= 0 ? c : k);
    }
    if (row.size != entry.size) ++plan->resized;
    if ((row.isMp3 != 0) != (entry.isMp3 != 0)) ++plan->retyped;
    hold(row.firstBlock);
  }
  for (std::int32_t k = 0; k < n; ++k) {
    if (chains[k].first == kNoChain || keeper[k] == k) continue;
    std::int32_t as = 0;
    while (as < plan->rowCount && plan->rows[as].from != keeper[k]) ++as;
    plan->drops[plan->dropCount++] = {k, kDropRepeated, as};
  }

  // Blocks the directory still held before: a row listed them or the map marks them used.
  auto claimed = std::make_unique<std::uint8_t[]>(kMaxBlocks);
  std::memset(claimed.get(), 0, kMaxBlocks);
  for (std::int32_t k = 0; k < n; ++k) {
    ForEachListedBlock(device, device.entries[k], kListPoolWords, [&](std::int32_t b) {
      if (InData(device, b)) claimed[b] = 1;
    });
  }
  for (std::int32_t b = kFirstDataBlock; b < device.totalBlocks && b < kMaxBlocks; ++b) {
    if (!MapByteDeniesUse(storedMap[b])) claimed[b] = 1;
  }

  // The whole chains no kept row lists, of which the directory still held a block.
  for (std::int32_t c = 0; c < scan.chainCount; ++c) {
    const RecoveredChain& found = scan.chains[c];
    if (!found.complete || !InData(device, found.firstBlock) || held[found.firstBlock]) continue;
    bool claimedBlock = false;
    bool inData = true;
    std::int32_t block = found.firstBlock;
    for (std::int32_t i = 0; i < found.blockCount; ++i) {
      inData = inData && InData(device, block);
      if (!inData) break;
      claimedBlock = claimedBlock || claimed[block] != 0;
      block = scan.nextInChain[block];
    }
    // A chain that runs onto the directory blocks is no file a row may list.
    if (!claimedBlock || !inData) continue;
    if (plan->rowCount == kMaxEntries) {
      if (plan->unlisted++ == 0) plan->unlistedFirst = found.firstBlock;
      continue;
    }
    RowChain chain;
    chain.first = found.firstBlock;
    chain.blocks = found.blockCount;
    chain.bytes = found.bytes;
    chain.isMp3 = found.isMp3;
    RepairedRow& row = plan->rows[plan->rowCount++];
    row = RepairedRow{};
    row.from = -1;
    row.firstBlock = chain.first;
    row.blocks = chain.blocks;
    row.size = chain.bytes;
    row.isMp3 = chain.isMp3;
    // The info block of the position its first block names, when it still describes it, else
    // any position's.
    const std::int32_t own = (found.headerBlock - kFirstDirectoryBlock) / kDirectoryBlocksPerEntry;
    std::int32_t info = -1;
    if (own >= 0 && own < kMaxEntries && Describes(scan.names[own], chain) &&
        scan.names[own].size == chain.bytes) {
      info = own;
    } else {
      info = InfoDescribing(scan, chain);
    }
    if (info >= 0) {
      SetName(&row, scan.names[info].name);
      row.nameSource = kNameFromInfo;
      row.nameAt = info;
    } else {
      MadeUpName(&row, c);
    }
    hold(row.firstBlock);
  }

  // What the rows kept do not hold: the blocks holding part of a file (a chain broken off, or
  // whole with no row left for it, or a block's own record) are kept, the rest freed; and the
  // kept rows' blocks that the map marks free.
  for (std::int32_t b = kFirstDataBlock; b < device.totalBlocks && b < kMaxBlocks; ++b) {
    if (held[b]) {
      if (storedMap[b] == kFree) plan->marked.Add(b);
      continue;
    }
    if (!claimed[b] || storedMap[b] == kBad) continue;
    if (HoldsPart(scan, b)) {
      plan->partial.Add(b);
    } else {
      plan->freed.Add(b);
    }
  }
  for (std::int32_t c = 0; c < scan.chainCount; ++c) {
    const RecoveredChain& found = scan.chains[c];
    if (found.complete || !InData(device, found.firstBlock)) continue;
    if (claimed[found.firstBlock] && !held[found.firstBlock]) ++plan->partialChains;
  }
  for (std::int32_t k = 0; k < plan->rowCount; ++k) {
    const char* name = plan->rows[k].name;
    if (StoredNameProblem(name, std::strlen(name)) != NameProblem::kNone) ++plan->badNames;
  }
}

void ApplyDirectoryRepair(MPManDevice& device, const std::uint8_t* storedMap,
                          const RecoveryScan& scan, const RepairPlan& plan, bool freePartial) {
  // The rows, in the plan's order, each with its chain as its stored list.
  auto words = std::make_unique<std::uint16_t[]>(kListPoolWords);
  std::int32_t used = 0;
  auto entries = std::make_unique<DirEntry[]>(kMaxEntries);
  for (std::int32_t i = 0; i < plan.rowCount; ++i) {
    const RepairedRow& row = plan.rows[i];
    DirEntry& entry = entries[i];
    entry = row.from >= 0 ? device.entries[row.from] : DirEntry{};
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, row.name, sizeof row.name);
    entry.size = row.size;
    entry.isMp3 = row.isMp3;
    entry.firstBlock = row.firstBlock;
    entry.blockCount =
        row.size / device.link.blockSize + (row.size % device.link.blockSize != 0 ? 1 : 0);
    entry.lastBlockBytes = row.size % device.link.blockSize;
    entry.fault = EntryFault{kEntrySound, 0, -1};
    // Its own list and a fresh info record: whatever the old info block named goes.
    entry.list = StoredList{};
    entry.list.kept = 1;
    entry.list.at = used;
    entry.list.ownHead = 1;
    entry.list.headWords = 2;
    entry.list.infoRead = 1;
    entry.list.infoOwn = 1;
    entry.list.readAt = i;
    std::int32_t block = row.firstBlock;
    for (std::int32_t b = 0; b < row.blocks && used < kListPoolWords; ++b) {
      words[used++] = static_cast<std::uint16_t>(block);
      ++entry.list.length;
      const DataBlockSpare record = scan.RecordOf(block);
      block = static_cast<std::int32_t>(record.next) - device.link.blockOffset;
    }
  }

  // The map: bad blocks stay (the read marks a listed one in use), the rows' blocks and the
  // broken chains kept are in use.
  for (std::int32_t b = 0; b < kMaxBlocks; ++b) {
    device.blockLinks[b] = kChainEnd;
    const std::uint8_t before = device.blockMap[b];
    const bool bad = before == kBad || (b < device.totalBlocks && storedMap[b] == kBad);
    device.blockMap[b] = bad ? kBad : kFree;
    if (bad) continue;
    if (b >= kFirstDataBlock && b < device.totalBlocks && !freePartial && HoldsPart(scan, b) &&
        before != kFree) {
      device.blockMap[b] = HeldValue(kOtherBlock);
    }
  }
  std::memcpy(device.listWords, words.get(), sizeof(std::uint16_t) * kListPoolWords);
  device.listWordsUsed = used;
  device.listsNotKept = used == kListPoolWords ? 1 : 0;
  for (std::int32_t i = 0; i < plan.rowCount; ++i) {
    DirEntry& entry = entries[i];
    const std::int32_t header = kFirstDirectoryBlock + kDirectoryBlocksPerEntry * i;
    device.blockMap[header] = kListedInUse;
    device.blockMap[header + 1] = kListedInUse;
    ForEachListedBlock(device, entry, kListPoolWords, [&](std::int32_t b) {
      if (device.blockMap[b] != kBad) device.blockMap[b] = kListedInUse;
    });
  }
  for (std::int32_t i = 0; i < kMaxEntries; ++i) {
    device.entries[i] = i < plan.rowCount ? entries[i] : device.entries[i];
  }
  device.entryCount = plan.rowCount;
  // The counters as a read of the written directory gives them.
  std::int32_t usedBlocks = kReservedBlockCount, bad = 0;
  for (std::int32_t b = 0; b < device.totalBlocks; ++b) {
    if (device.blockMap[b] == kBad) ++bad;
    if (b >= kReservedBlockCount && device.blockMap[b] != kFree) ++usedBlocks;
  }
  device.usedBlocks = usedBlocks;
  device.badBlocks = bad;
  device.freeBlocks = device.totalBlocks - usedBlocks;
}

}  // namespace mpman
