#include "device/directory_repair.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "device/entry_fault.h"
#include "device/layout.h"

namespace mpman {
namespace {

using namespace layout;

bool SameList(const ListedDirectory& d, const ListedDirectory::Row& a,
              const ListedDirectory::Row& b) {
  return a.length > 0 && a.length == b.length &&
         std::memcmp(d.blocks + a.at, d.blocks + b.at, sizeof d.blocks[0] * a.length) == 0;
}

int Refuse(RepairPlan* plan, const char* format, int row) {
  plan->outcome = kRepairRefused;
  plan->dropRow = -1;
  plan->keptRow = -1;
  std::snprintf(plan->reason, sizeof plan->reason, format, row);
  return 1;
}

}  // namespace

ListCollector::ListCollector(ListedDirectory& directory) : directory_(directory) {
  directory_.entryCount = 0;
  directory_.used = 0;
  directory_.overflow = 0;
  for (ListedDirectory::Row& row : directory_.rows) row = {};
}

void ListCollector::StoredMap(const std::uint8_t* map) {
  std::memcpy(directory_.map, map, sizeof directory_.map);
}

void ListCollector::ListedDataBlock(std::int32_t position, std::int32_t block) {
  if (position < 0 || position >= kMaxEntries) return;
  ListedDirectory::Row& row = directory_.rows[position];
  if (position != last_) {
    row.at = directory_.used;
    row.length = 0;
    last_ = position;
  }
  if (directory_.used == static_cast<std::int32_t>(sizeof directory_.blocks / 2)) {
    directory_.overflow = 1;
    return;
  }
  directory_.blocks[directory_.used++] = static_cast<std::uint16_t>(block);
  ++row.length;
}

void ListCollector::Finish(const MPManDevice& device) {
  directory_.entryCount = device.entryCount;
  directory_.totalBlocks = device.totalBlocks;
  directory_.blockSize = device.blockSize;
  for (int k = 0; k < device.entryCount && k < kMaxEntries; ++k) {
    std::memcpy(directory_.rows[k].name, device.entries[k].name, kNameBytes);
    directory_.rows[k].size = device.entries[k].size;
  }
}

int PlanRepair(const ListedDirectory& d, const DirectoryReport& report, RepairPlan* plan) {
  *plan = RepairPlan{};
  if (report.total == 0) return 1;
  if (d.overflow != 0 || report.total > report.count) {
    return Refuse(plan, "the directory is too damaged for a certain repair%.0d", 0);
  }
  const int n = d.entryCount;

  // The interrupted delete: one row whose list is exactly the next row's.
  for (int r = 0; r + 1 < n; ++r) {
    if (!SameList(d, d.rows[r], d.rows[r + 1])) continue;
    if (plan->dropRow >= 0) {
      return Refuse(plan, "more than one pair of rows share a list (rows %d and on)",
                    plan->dropRow + 1);
    }
    plan->dropRow = r;
    plan->keptRow = r + 1;
  }

  // Every finding must be one the plan resolves; anything else is not an interrupted write.
  for (int i = 0; i < report.count; ++i) {
    const Finding& f = report.findings[i];
    const bool pair = plan->dropRow >= 0 && f.entry == plan->dropRow && f.other == plan->keptRow;
    switch (f.kind) {
      case kFindingCrossLink:
        if (!pair) return Refuse(plan, "row %d shares blocks with another row", f.entry + 1);
        break;
      case kFindingSizeMismatch:
      case kFindingBadName:
      // The row that goes may hold the deleted file's info block over the next row's list.
      case kFindingInfoRecord:
        if (f.entry != plan->dropRow || plan->dropRow < 0) {
          return Refuse(plan, "row %d is damaged in a way no interrupted write leaves",
                        f.entry + 1);
        }
        break;
      case kFindingUnownedBlock:
      case kFindingFreeListedBlock:
        break;
      case kFindingMarkerType:
        // Every data block's letter gives the row's type; the row that goes needs none.
        if (f.entry != plan->dropRow && f.entry >= 0 && f.entry < kMaxEntries) {
          plan->retyped |= std::uint64_t{1} << f.entry;
        }
        break;
      case kFindingForeignRecord:
        // Which list the block's record belongs to has no one certain answer.
        return Refuse(plan, "row %d lists a block whose own record places it elsewhere",
                      f.entry + 1);
      default:
        return Refuse(plan, "row %d is damaged in a way no interrupted write leaves", f.entry + 1);
    }
  }

  // The rows kept must be sound on their own: no block twice, none off the data blocks,
  // none shared, a length their size allows.
  auto owner = std::make_unique<std::int16_t[]>(kMaxBlocks);
  for (int b = 0; b < kMaxBlocks; ++b) owner[b] = -1;
  for (int k = 0; k < n; ++k) {
    if (k == plan->dropRow) continue;
    const ListedDirectory::Row& row = d.rows[k];
    if (row.size < 0 || !ListLengthFits(row.size, d.blockSize, row.length)) {
      return Refuse(plan, "row %d's size does not fit its blocks", k + 1);
    }
    for (int i = 0; i < row.length; ++i) {
      const int b = d.blocks[row.at + i];
      if (b < kFirstDataBlock || b >= d.totalBlocks) {
        return Refuse(plan, "row %d lists a block outside the data blocks", k + 1);
      }
      if (owner[b] >= 0) return Refuse(plan, "row %d shares blocks with another row", k + 1);
      owner[b] = static_cast<std::int16_t>(k);
    }
  }

  for (int b = kFirstDataBlock; b < d.totalBlocks && b < kMaxBlocks; ++b) {
    const std::uint8_t mark = d.map[b];
    if (owner[b] < 0 && mark != kFree && mark != kBad) {
      if (plan->freed++ == 0) plan->freedFirst = b;
      plan->freedLast = b;
    }
    if (owner[b] >= 0 && mark == kFree) {
      if (plan->marked++ == 0) {
        plan->markedFirst = b;
        plan->markedRow = owner[b];
      }
    }
  }
  plan->outcome = kRepairPlanned;
  return 1;
}

}  // namespace mpman
