// The consistency check of a player's directory: reads it as RxDirectory does, writes
// nothing, and lists every inconsistency it finds, with the entries and blocks concerned.
//
//   loop               an entry's list names a block a second time
//   cross-link         two entries list the same block
//   beyond-medium      an entry lists a block at or past the end of the medium (a word that
//                      names no block at all, such as an erased header block's 0xFFFF, too)
//   directory-block    an entry lists block 1 or a directory block (2..129) as data
//   free-listed-block  a block an entry lists is marked free in the stored map
//   unowned-block      blocks the stored map marks used that no entry holds (a run of them)
//   size-mismatch      the number of listed blocks does not fit the entry's size
//   bad-size           the size is negative (2^31 bytes or more on the player)
//   bad-name           the name breaks the rule of device/stored_name.h: empty, "." or "..",
//                      a '/', or longer than the player keeps
//                      on a PC (Windows' rules, the strictest of the PCs the player meets)
//   list-head          words 0 and 1 of an entry's list do not name its own header and info
//                      blocks (another file's block, or a list that ends before them)
//   misplaced-marker   an entry's marker in block 0 does not stand at its header block (a gap
//                      before it, or a marker on block 0): its header and info blocks follow
//                      from its position, so the blocks read for it are another position's
//   marker-type        an entry's marker gives the other type than the map letters of all its
//                      data blocks, or than its info block's tag: a row that moved under the
//                      marker of the row that stood there before, block 0 not yet written, and
//                      so taken for the wrong type
//   info-record        the info block's own record (sector 0's spare bytes) names other header,
//                      info or first data blocks than the entry's: a list and an info block of
//                      two files (a directory write cut between the two, swapped blocks), which
//                      would download one file's bytes under the other's name. Found only
//                      by the scope kRecords, as the tag's part of marker-type
//   foreign-record     a block an entry lists carries the record of another place (its own
//                      record in sector 0's spare bytes, device/block_record.h): another
//                      file's block, or one no file holds, or another count of bytes
//                      than the entry's size puts in it (0 in the empty block after a size
//                      that fills its last block exactly), or a first block whose back-link
//                      names no header block; the download refuses the entry there. Found
//                      only by the scope kRecords, one finding per entry, at the first such
//                      block in list order
//
// Positions are entry positions from 0 (the rows of the contents dialog count from 1);
// blocks are without blockOffset. A directory that this library wrote has no findings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/window_ref.h"
#include "device/mpman_device.h"

namespace mpman {

enum FindingKind : std::int32_t {
  kFindingLoop = 1,
  kFindingCrossLink,
  kFindingBeyondMedium,
  kFindingDirectoryBlock,
  kFindingFreeListedBlock,
  kFindingUnownedBlock,
  kFindingSizeMismatch,
  kFindingBadSize,
  kFindingBadName,
  kFindingListHead,
  kFindingMisplacedMarker,
  kFindingMarkerType,
  kFindingForeignRecord,
  kFindingInfoRecord,
};

struct Finding {
  std::int32_t kind;       // FindingKind
  std::int32_t entry;      // position, or -1 (unowned-block)
  std::int32_t other;      // the second entry of a cross-link, else -1
  std::int32_t block;      // the first block concerned, or -1
  std::int32_t lastBlock;  // unowned-block: the last block of the run; else block
  std::int32_t count;      // blocks concerned (size-mismatch: blocks listed), else 0
  // list-head: block and lastBlock are what words 0 and 1 name (-1 for a word the list ends
  // before), count the words present; misplaced-marker: block is where the marker stands,
  // lastBlock the entry's header block; marker-type: block is the entry's header block, count
  // its data blocks whose letter gives the other type (0 when only the info block's tag does);
  // foreign-record: block is the first listed block whose record does not fit, count 1;
  // info-record: block is the first data block the record names (-1 below the offset),
  // count 1.
};

inline constexpr int kMaxFindings = 512;

struct DirectoryReport {
  std::int32_t count;  // findings kept in findings
  std::int32_t total;  // findings found; above count only when more than kMaxFindings
  Finding findings[kMaxFindings];
};

// What a check reads.
enum class CheckScope {
  // Block 0 and the header and info blocks, as every job reads them: quick.
  kDirectory,
  // Also sector 0 of each entry's info block (info-record, and marker-type by its tag), and
  // sector 0 of every data block the download of an entry would read, in list order (and
  // of the empty block listed after a size that fills its last block exactly), for
  // each entry whose list can be followed (no loop, beyond-medium, directory-block, list-head
  // or misplaced-marker finding; a cross-linked entry is read, so that the report tells which
  // of the two lists the shared block's record belongs to). One reading of each sector, and a
  // second, verified one of a sector whose record does not fit (a finding stands only on a
  // verified read); each block reported to device.progress (shown in window) as a block of a
  // transfer.
  kRecords,
};

// Reads the directory into device (the record is left as RxDirectory leaves it) and fills
// report. 1 when the directory could be read: it is sound when report->total is 0. 0 when it
// could not, with the reader's error in the record (code 8 for a directory too damaged to
// read, 7 for a link that failed, in the directory or in a data block's record), or code 17
// when the progress cancelled the reading of the records: the report is then not whole.
int CheckDirectory(MPManDevice& device, DirectoryReport* report,
                   CheckScope scope = CheckScope::kDirectory, WindowRef window = nullptr);

// "loop", "cross-link", ...: the kind's name as the list above gives it.
const char* FindingKindName(std::int32_t kind);

// One line of text for the finding, without a line break, naming the entries by number (as
// the contents dialog's rows: position + 1) and name, e.g.
// "entry 2 'b.bin': block 396 listed twice (1 block)". Returns text.
const char* DescribeFinding(const Finding& finding, const MPManDevice& device, char* text,
                            std::size_t size);

// A name Windows accepts for a file: not empty, not "." or "..", no control characters, none
// of < > : " / \ | ? *, no trailing blank or full stop, no device name (CON, NUL, COM1, ...).
bool IsPortableFileName(const char* name);

}  // namespace mpman
