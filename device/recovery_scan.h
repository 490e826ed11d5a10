// Finding files again from what their data blocks say about themselves.
//
// Every data block carries its own record in sector 0's spare area (layout::DataBlockSpare):
// the file's tag, the block's index within the file, the previous, this and next block and
// the bytes of file data it holds. A delete, or a directory write cut short, changes block 0
// and the directory blocks, not the data blocks: their records stay until an upload reuses
// them (allocation runs from the top of the memory downwards). So a file whose entry is gone
// can still be found, and read back, as long as its chain of records is whole.
//
// RecoveryScan reads sector 0 of the blocks in its scope once each (kUnaccounted: every block
// that no list of the directory read by RxDirectory holds; kEveryBlock: every block of the
// medium, for a directory that cannot be read at all), reads again the records that decide what
// it reports (Confirm), and rebuilds the chains: a chain starts at a block of
// index 0 whose previous block is a header block, and runs on while each next block's record
// names the block before it as its previous, carries the same tag and the following index,
// and every block but the last is full. A chain that reaches a block whose next is
// kNoNextBlock is complete; one that breaks off before is partial. A chain gets a name only
// when the info block of the header its first block names still describes this chain (tag,
// header, info and first block all agree, and a complete chain holds the entry's size).
//
// Nothing here writes to the player. The record is large (the records of 8192 blocks and
// up to 8192 chains): the caller allocates it once.
#pragma once

#include <cstdint>

#include "device/layout.h"
#include "device/mpman_device.h"

namespace mpman {

// Blocks in a row whose sector 0 cannot be read before the scan takes the player for gone:
// each costs eight attempts with their pauses, and a cable that was pulled fails them all.
inline constexpr int kScanGiveUpAfter = 8;

enum class ScanScope {
  kUnaccounted,  // the blocks the read directory does not hold (free in blockMap)
  kEveryBlock,   // every block but 0, 1 and those block 0's map marks bad
};

// Reads a data block's record from the 16 spare bytes of its sector 0. False when they hold
// no record the upload writes (another tag, a non-zero last word, more bytes than a block).
bool ParseDataBlockSpare(const std::uint8_t* spare, int blockSize, layout::DataBlockSpare* record);

// A name an entry once had: from the info block of the header block it belongs to.
struct RecoveredName {
  std::int32_t read;   // 1 once the info block was read (whether or not it holds a record)
  std::int32_t valid;  // 1 when it holds an info record naming its own header and info block
  // 1 when it holds an info record of another position instead (a swapped or moved info
  // block): its name is no name of the row there; its fields are read as for valid.
  std::int32_t foreign;
  std::int32_t isMp3;
  std::int32_t firstBlock;
  std::int32_t size;
  char name[kNameBytes];
};

// Reads the info block of the directory position (its header block 2 + 2 * position) into
// name, sector by sector, verified, from sector 0 up to the one that holds the end of the name:
// valid when it holds an info record naming its own header and info block and a name the
// player could hold. 0 when a sector cannot be read, the error stored in device.
int ReadRecoveredName(MPManDevice& device, std::int32_t position, std::int32_t totalBlocks,
                      RecoveredName* name);

struct RecoveredChain {
  std::int32_t firstBlock;
  std::int32_t blockCount;  // blocks found, the first included
  std::int32_t bytes;       // file bytes they hold
  std::int32_t isMp3;
  std::int32_t complete;     // 1 when the last block found is the file's last block
  std::int32_t headerBlock;  // the header block the first block names
  std::int32_t named;        // 1 when names[(headerBlock - 2) / 2] describes this chain
  std::int32_t liveEntry;    // kEveryBlock: the position of the entry that lists it, else -1
};

struct RecoveryScan {
  enum BlockState : std::uint8_t { kNotScanned, kUnreadable, kNoRecord, kRecord };

  std::int32_t totalBlocks = 0;
  std::int32_t blockSize = 0;
  std::int32_t blockOffset = 0;
  std::int32_t scannedBlocks = 0;
  std::int32_t unreadableBlocks = 0;
  std::int32_t cancelled = 0;  // 1 when the user stopped the scan; the chains are not built
  // The block at which the scan stopped because the player no longer answered, -1 when it
  // did not; the chains are those of the blocks read below it.
  std::int32_t stoppedAt = -1;
  std::uint8_t blockState[kMaxBlocks];
  std::uint8_t spare[kMaxBlocks][kSectorSpareBytes];  // sector 0's spare bytes as read
  std::uint16_t nextInChain[kMaxBlocks];              // the rebuilt chains; 0 ends one
  std::uint8_t inChain[kMaxBlocks];                   // 1 for a block of a rebuilt chain
  std::uint8_t confirmed[kMaxBlocks];  // 1 for a block whose record was read a second time
  std::int32_t chainCount = 0;
  RecoveredChain chains[kMaxBlocks];  // by first block, from the top of the memory down
  RecoveredName names[kMaxEntries];

  // Reads sector 0 of every block in scope, then rebuilds the chains and looks up their
  // names. kUnaccounted needs the directory read (RxDirectory); kEveryBlock reads block 0
  // itself for the medium's size and its bad blocks. The scan reports to device's progress
  // as a transfer does, shown in window; the blocks are read from the bottom up, so that a
  // map that overstates the medium costs only its end. Returns 1 when the scan ran to its
  // end, was cancelled (cancelled says which), or stopped where the player no longer
  // answered (stoppedAt says where, and the error is stored in device); 0 when block 0
  // cannot be read. A block whose sector cannot be read is counted and skipped.
  int Scan(MPManDevice& device, ScanScope scope, WindowRef window);

  // The chains from the spare bytes and states as they stand; Scan calls it. Pure.
  void RebuildChains();

  // The scan reads each block once. The records that decide what it reports are read a
  // second time: each chain's first and last block (its header, its end and its byte
  // count) and the block its last one names as next (whose record ended it), and the first
  // block that a second block no chain holds names as previous (a start that may have been
  // misread). A record whose second reading differs from the first is read verified and the
  // chains are rebuilt, until every deciding record has been read twice; one that cannot be
  // read again is taken as unreadable. So a glitch on the wire never lists a file wrong; a
  // copy reads every block verified again (transfer/recovered_file.h) and refuses a record
  // that differs from the scan's.
  void Confirm(MPManDevice& device);

  // Reads the info block of each chain's header (once per header; sector by sector, verified,
  // up to the one that holds the end of the name) and names the chains it describes. Under
  // kUnaccounted the info blocks of live entries are not read: they describe the live files.
  // Returns 0 when the player stopped answering.
  int FindNames(MPManDevice& device, ScanScope scope);

  // Marks the chains that a live entry of device's directory lists (kEveryBlock only).
  void MatchLiveEntries(const MPManDevice& device);

  // Sets block's state from its spare bytes: kRecord when they hold its own record.
  void Classify(std::int32_t block);
  // Marks in want (kMaxBlocks bytes) the blocks Confirm has still to read again; how many.
  int Deciding(std::uint8_t* want) const;

  // The record of block (which must be in state kRecord).
  layout::DataBlockSpare RecordOf(std::int32_t block) const;
  const RecoveredName* NameOf(const RecoveredChain& chain) const;
};

}  // namespace mpman
