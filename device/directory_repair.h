// What `check --repair` makes of a directory that is not sound: a new directory built from the
// rows and from what the data blocks' own records say together, so that every file whose
// blocks are whole is listed once and downloads byte for byte.
//
// A chain of records is whole when it runs from a block of index 0 through each next block to
// one whose next is the end, every block but the last full (device/recovery_scan.h). Then:
//
//   a row whose list is a whole chain    keeps its place; of several rows on one chain (an
//                                        order or a delete cut short repeats a list) the one
//                                        whose size and info record describe the chain stays
//   a row whose list is no whole chain   (torn, looping, foreign, off the medium) is dropped;
//                                        the whole chains among its blocks are listed again
//   a whole chain no row lists           is listed again when block 0's map, or a row, still
//                                        holds one of its blocks: a delete or an order cut
//                                        short, a lost marker. A chain in blocks that no row
//                                        lists and the map marks free is free space (a
//                                        finished delete, an upload cut before block 0) and
//                                        stays so
//
// Each listed chain takes its size and type from its records and its name from the first of:
// its row, when that row's info record describes the chain; an info block of any position
// that describes it (a moved row's old or new place); its row, when the row's size is the
// chain's and its info record names no chain at all; else the name mpman recover gives it,
// recovered-NN.mp3 or .bin (NN its number in the scan), told as a name that could not be
// found. A row whose info record names another chain carries that file's name (an order cut
// short between its header and its info block), which is never given to this one.
//
// Blocks that no listed chain holds but that the map marks used or a dropped row listed: those
// holding part of a file (a chain that breaks off, or a block carrying a record of its own
// whose chain's start is gone or marked bad) stay marked used unless the caller frees them
// (--free-unlisted), so that mpman recover can still copy what is left; the others (no record
// at all) hold nothing of a file, and are freed. Blocks a
// listed chain holds that the map marks free are marked used. The map is made from the rows
// kept; bad blocks stay bad.
//
// Planning is pure: it looks at the directory as read (RxDirectory), block 0's map as read, and
// a scan of every block (RecoveryScan with ScanScope::kEveryBlock, and the info block of every
// row's position read: ReadPositionNames).
#pragma once

#include <cstdint>

#include "device/mpman_device.h"
#include "device/recovery_scan.h"

namespace mpman {

// Where a repaired row's name comes from.
enum RepairNameSource : std::int32_t {
  kNameOfRow = 0,       // the row, whose info record describes the chain
  kNameFromInfo,        // the info block of position nameAt, which describes the chain
  kNameOfRowUncertain,  // the row, whose size is the chain's; its info record names no chain
  kNameMadeUp,          // none found: recover's name for chain number nameAt + 1
};

struct RepairedRow {
  std::int32_t from;        // the row's position as read; -1 for a chain no row listed
  std::int32_t firstBlock;  // the chain, as the scan's records give it
  std::int32_t blocks;      // its data blocks
  std::int32_t size;        // bytes, from the records
  std::int32_t isMp3;       // from the records' tag
  std::int32_t nameSource;  // RepairNameSource
  std::int32_t nameAt;      // kNameFromInfo: the position; kNameMadeUp: the chain's index
  char name[kNameBytes];
};

enum RepairDropReason : std::int32_t {
  kDropRepeated = 1,  // its list is the chain another row keeps (keptAs)
  kDropNoChain,       // its list is no whole chain of records
};

struct RepairDrop {
  std::int32_t row;     // position as read
  std::int32_t reason;  // RepairDropReason
  std::int32_t keptAs;  // kDropRepeated: the repaired row (index into rows) that keeps the chain
};

// A run of blocks: how many, the first and the last.
struct BlockRun {
  std::int32_t count = 0, first = -1, last = -1;
  void Add(std::int32_t block) {
    if (count++ == 0) first = block;
    last = block;
  }
};

struct RepairPlan {
  std::int32_t rowCount = 0;
  RepairedRow rows[kMaxEntries];
  std::int32_t dropCount = 0;
  RepairDrop drops[kMaxEntries];
  // Blocks marked used (or listed by a dropped row) that no listed chain holds: those holding
  // no record, freed; those holding part of a file, kept unless freed on request.
  BlockRun freed;
  BlockRun partial;
  std::int32_t partialChains = 0;  // chains that break off among them
  // Blocks a listed chain holds that block 0's map marks free: marked used.
  BlockRun marked;
  // Whole chains that could not be listed: the directory's 64 rows were taken. Their blocks
  // stay marked used.
  std::int32_t unlisted = 0;
  std::int32_t unlistedFirst = -1;
  // Kept rows whose size or type the records mend, and those whose stored name is no name a
  // file may bear (a rename mends it; the repair keeps it).
  std::int32_t resized = 0, retyped = 0, badNames = 0;

  // Whether the directory written from the plan is sound (with freePartial as given).
  bool LeavesSound(bool freePartial) const {
    return unlisted == 0 && badNames == 0 && (freePartial || partial.count == 0);
  }
  // Whether writing the plan changes anything.
  bool ChangesAnything(const DeviceDirectory& device, bool freePartial) const;
};

// Reads the info block of each position below count that the scan has not read yet (the
// positions of the rows; the scan reads those its chains' first blocks name), into
// scan.names. 0 when a block cannot be read, the error stored.
int ReadPositionNames(MPManDevice& device, RecoveryScan& scan, std::int32_t count);

// device: the directory as RxDirectory read it; storedMap: block 0's data as read (the map);
// scan: ScanScope::kEveryBlock over the same player, with ReadPositionNames for its rows.
void PlanDirectoryRepair(const MPManDevice& device, const std::uint8_t* storedMap,
                         const RecoveryScan& scan, RepairPlan* plan);

// Puts the plan's directory into device's directory part, in memory: the rows, each with its
// chain as its list, and the map (the rows' blocks in use, the blocks storedMap marks bad
// bad, the blocks of the broken chains held in use unless freePartial, all else free). device
// must hold the directory the plan was made from, storedMap block 0's map as read with it;
// TxDirectory then writes it.
void ApplyDirectoryRepair(MPManDevice& device, const std::uint8_t* storedMap,
                          const RecoveryScan& scan, const RepairPlan& plan, bool freePartial);

}  // namespace mpman
