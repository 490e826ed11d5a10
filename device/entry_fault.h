// The faults an entry read from a damaged player can have, the rules behind them, and the
// text a refused download shows.
//
// RxDirectory keeps every entry the reader finds and notes in DirEntry::fault the first fault
// of each (the entry's marker, then the list as it is read, then the size, the length, the
// name). A sound
// entry has kind kEntrySound; a directory that this library wrote has only sound entries.
// An unsound entry is never downloaded, and deleting it frees only blocks that no other
// entry holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/mpman_device.h"

namespace mpman {

enum EntryFaultKind : std::int32_t {
  kEntrySound = 0,
  kFaultBlockListedTwice,  // block: listed a second time in the same list
  kFaultSharedBlock,       // block: listed by the entry at position other as well
  kFaultBeyondMedium,      // block: at or past totalBlocks
  kFaultDirectoryBlock,    // block: on the directory area (layout::IsDirectoryAreaBlock)
  kFaultBadSize,           // the size is negative (2^31 or more on the player)
  kFaultLengthMismatch,    // block: the number of data blocks listed, which the size rules out
  kFaultBadName,           // the name cannot be a file of its own (device/stored_name.h)
  // block: the first of words 0 and 1 that does not name the entry's own header and info
  // block (without blockOffset), or -1 when the list ends before it
  kFaultForeignHead,
  // block: where the entry's marker stands in block 0's map, which is not its header block:
  // the blocks read for it are those of another position
  kFaultMisplacedMarker,
  // block: a listed data block that block 0's map marks free or bad
  // (layout::MapByteDeniesUse): the upload may hand it to another file at any time
  kFaultUnmappedBlock,
  // block: the first data block the info block's own record names (without blockOffset),
  // where the record's header, info or first data block is not the entry's (a row whose list
  // or info block comes from another file: a torn write, swapped blocks)
  kFaultInfoRecord,
};

// A name that the plug-in's download can join to its folder: not empty, not "." or "..",
// without a separator of any PC ('/', '\\', ':') and without control characters.
bool IsUsableBaseName(const char* name);

// Whether a list of listed data blocks fits a file of size bytes: the blocks its size fills
// (size / blockSize rounded up), or one more when the size fills its last block exactly, as
// the upload writes it (an empty file included).
bool ListLengthFits(std::int32_t size, std::int32_t blockSize, std::int32_t listed);

// The refusal for a download of the entry at position. A fault of the chain ends with the
// advice to delete the row, which repairs the player: "entry 3 ('song.mp3') lists block 4091
// twice, delete it to repair the player"; a name that is no file name says so, as a rename
// mends it. The name is cut and its control characters replaced so that the whole text fits
// 128 bytes. Returns text.
const char* DescribeEntryFault(const DirEntry& entry, std::int32_t position, char* text,
                               std::size_t size);

}  // namespace mpman
