// The fuzz targets' own reading of a player's directory, straight from the simulator's flash
// and written apart from the library's reader, so that the targets can hold the reader, the
// check and the writer against it: which rows block 0's markers make, what each row's header
// block lists, its size, and the faults that anyone can see in those bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_player.h"

namespace mpman::fuzz {

struct FlashEntry {
  int markerAt = 0;         // where its marker pair stands in block 0
  std::uint8_t header = 0;  // the pair's letters
  std::uint8_t info = 0;
  std::vector<int> head;  // words 0 and 1 as stored (fewer when the list ends before)
  std::vector<int> data;  // the data words after them, as stored, up to the end word
  std::int32_t size = 0;  // from the info block's sector 1
  bool ownHead = false;   // words 0 and 1 name its own header and info block
  // The blocks the info block's own record (its sector 0's spare bytes) names: its header,
  // its info block and its first data block.
  int infoHeader = 0, infoInfo = 0, infoFirst = 0;
};

struct FlashDirectory {
  int totalBlocks = 0;
  bool readable = true;           // no word of any list lies outside the block table
  bool listsRead = true;          // every row's header block is on the player
  std::vector<std::uint8_t> map;  // block 0's first 8192 bytes
  std::vector<FlashEntry> entries;
};

// The standard geometry only (block numbers without an offset).
FlashDirectory ReadFlash(sim::SimPlayer& player);

// The faults of row k that its bytes show plainly: a marker away from its header block, words
// 0 and 1 that are not its own, a data block listed twice, listed by another row, at or past
// the medium's end, or on block 0, 1 or a header or info block of a row in use. Empty when
// none; else what it is.
std::string PlainFault(const FlashDirectory& directory, int k);

// The file as the row's list names it: the data of its first blockCount listed blocks, the
// last one cut to size % blockSize when that is not 0.
std::vector<std::uint8_t> ListedBytes(sim::SimPlayer& player, const FlashEntry& entry);

// The record an upload writes into the spare bytes of the first sector of row k's i-th listed
// data block: its type, its index, the previous block (row k's header block for the first),
// itself, the next (the end mark after the last), and bytes.
void PutUploadRecord(std::uint8_t* spare, const FlashEntry& entry, std::size_t k, std::size_t i,
                     int bytes);

// Bytes that tell each listed data block apart (130 and on, on the player: byte i of sector s
// of block b is b * 7 + s * 3 + i, mod 256) and the record an upload writes for its place in
// the first row that lists it (so that a block two rows list carries the first row's). Row
// longer's records, when it is one, are an upload's of 8,191 bytes more than its size: the
// records of a longer file's list under this row's size, as an order cut short leaves them.
void WriteUploadRecords(sim::SimPlayer& player, const FlashDirectory& directory, int longer = -1);

// Whether row k's info block names its own header and info block and, as its first data block,
// the first its list names (block 0 for none).
bool InfoRecordFits(const FlashEntry& entry, int k);

// Whether each of the row's first `blocks` listed data blocks carries, in its first sector's spare
// bytes, the record an upload writes for that place: a known type, its index in the file, the
// block itself, the previous listed block (not for the first, whose previous is the header of
// the position it was uploaded to) and the next listed one (the end mark after the last; not
// compared where the list ends before the file does), and the bytes the size puts in the block
// (not compared there either); the first block's previous names a header block, of any
// position; and when the list names one block more than the size fills, the size filling its
// blocks exactly, that empty block's record says so (its place, no next, 0 bytes). Read from
// the flash apart from the library: a download may refuse a row only where this is false.
bool RecordsFitList(sim::SimPlayer& player, const FlashEntry& entry, int blocks);

}  // namespace mpman::fuzz
