// What `mpman check --repair` mends: the states an interrupted directory write leaves, and
// only where the outcome is certain.
//
//   an interrupted delete   the rows after the deleted one were moving down when the power
//                           went, block 0 not yet written: one row's list is exactly the next
//                           row's (under the deleted file's name or its own), and the deleted
//                           file's blocks are marked used and listed by none. Finished: the
//                           first row of the pair goes (it holds no block the next does not),
//                           the unlisted blocks are freed.
//   unmarked new rows       rows whose listed blocks block 0 still marks free (block 0's
//                           write was cut): the blocks get their map bytes.
//   rows under another's    a row that moved under the marker of a row of the other type
//   marker                  (block 0's write was cut), so that it reads as that type: it
//                           takes the type that the letters of all its data blocks give.
//
//   unlisted used blocks    blocks block 0 marks used that no row lists, where block 0's own
//                           write was cut in a delete (the deleted file's) or an upload (the
//                           new file's, still on the PC): freed. What they hold is told, so
//                           that mpman recover can copy it first.
//
// A plan never frees a block that a row lists, and is refused whenever the directory would
// not be sound after it, or holds anything else (a loop, a block off the medium or on the
// directory, a bad size or name, a cross-link but the one pair, two pairs, a listed block
// whose own record places it elsewhere).
// Planning is pure: it looks at the directory as read (ListedDirectory, filled by the
// reader's hook) and the check's findings.
#pragma once

#include <cstdint>

#include "device/directory_check.h"
#include "device/directory_read_hook.h"
#include "device/mpman_device.h"

namespace mpman {

// The directory as read, list by list: the stored map and each entry's data blocks in list
// order, with its size and name.
struct ListedDirectory {
  struct Row {
    char name[kNameBytes];
    std::int32_t size;
    std::int32_t at;      // first block in blocks
    std::int32_t length;  // blocks listed
  };
  std::int32_t entryCount = 0;
  std::int32_t totalBlocks = 0;
  std::int32_t blockSize = 0;
  std::int32_t overflow = 0;  // 1 when the lists did not fit blocks: nothing is planned
  std::uint8_t map[kMaxBlocks] = {};
  Row rows[kMaxEntries] = {};
  std::int32_t used = 0;
  std::uint16_t blocks[2 * kMaxBlocks] = {};
};

// Fills a ListedDirectory while RxDirectory reads; Finish takes names, sizes and counts from
// the record once the read is done.
class ListCollector final : public DirectoryReadHook {
 public:
  explicit ListCollector(ListedDirectory& directory);
  void StoredMap(const std::uint8_t* map) override;
  void ListedDataBlock(std::int32_t position, std::int32_t block) override;
  void Finish(const MPManDevice& device);

 private:
  ListedDirectory& directory_;
  std::int32_t last_ = -1;
};

enum RepairOutcome : std::int32_t {
  kRepairNone = 0,  // nothing to repair: the check found nothing
  kRepairPlanned,   // the plan below makes the directory sound
  kRepairRefused,   // no certain repair; reason says why
};

struct RepairPlan {
  std::int32_t outcome = kRepairNone;
  std::int32_t dropRow = -1;  // position of the row that goes, or -1
  std::int32_t keptRow = -1;  // the row whose list it repeats
  // Blocks marked used that no kept row lists (the deleted file's), freed: their count and
  // the first and last of them.
  std::int32_t freed = 0, freedFirst = -1, freedLast = -1;
  // Blocks a kept row lists that block 0 marks free, marked used.
  std::int32_t marked = 0, markedFirst = -1, markedRow = -1;
  // Kept rows (positions before the drop) whose marker gives the other type than their data
  // blocks: bit k for position k; they take their blocks' type.
  std::uint64_t retyped = 0;
  char reason[160] = {};
};

// 1 always; the plan says what can be done. report is CheckDirectory's for the same read.
int PlanRepair(const ListedDirectory& directory, const DirectoryReport& report, RepairPlan* plan);

}  // namespace mpman
