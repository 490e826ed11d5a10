// The file system on the player's flash, byte by byte: the single description of the format.
//
// Blocks:
//   0                  the block map: one byte per block, then kBeyondEnd up to the block's end
//   1                  reserved; never read, written or allocated
//   2 + 2i, 3 + 2i     header and info block of directory entry i (i = 0..63)
//   130 and above      data blocks, each file a chain of them
//
// Every multi-byte number on the player is big-endian, except the two constant words of the
// InfoRecord. Every block number on the player is the record's block number plus blockOffset,
// cut to 16 bits; the record itself (blockMap, blockLinks, DirEntry) never includes the offset.
#pragma once

#include <cstdint>
#include <cstring>

#include "device/mpman_device.h"

namespace mpman::layout {

// --- Block roles ---------------------------------------------------------------------------
inline constexpr int kMapBlock = 0;
inline constexpr int kReservedBlock = 1;
inline constexpr int kReservedBlockCount = 2;  // blocks 0 and 1, always counted as used
inline constexpr int kFirstDirectoryBlock = 2;
inline constexpr int kDirectoryBlocksPerEntry = 2;  // header block, then info block
inline constexpr int kFirstDataBlock =
    kFirstDirectoryBlock + kDirectoryBlocksPerEntry * kMaxEntries;  // 130
// Whether a block lies on the directory area (map, reserved block, the header and info blocks
// of every position, used or not): never a data block of any file.
inline constexpr bool IsDirectoryAreaBlock(std::int32_t block) {
  return block >= 0 && block < kFirstDataBlock;
}

// --- Map values (block 0 data, and blockMap in memory) -------------------------------------
inline constexpr std::uint8_t kFree = 0xFF;
inline constexpr std::uint8_t kBad = 0x00;
inline constexpr std::uint8_t kMp3Header = 'M';    // header block of an MP3 entry
inline constexpr std::uint8_t kMp3Block = 'm';     // its info block and its data blocks
inline constexpr std::uint8_t kOtherHeader = 'E';  // header block of any other entry
inline constexpr std::uint8_t kOtherBlock = 'e';   // its info block and its data blocks
inline constexpr std::uint8_t kBeyondEnd = 0xCC;   // map bytes past the medium's last block
// What the reader stores for every block named in a header block's list, whatever its letter.
inline constexpr std::uint8_t kListedInUse = kOtherBlock;
// In memory only: a data block no row lists that a directory write keeps marked used, with
// the letter it is stored under. Block 0 marked it used when the directory was read (the file
// of a lost or torn row may lie there), or a damaged row's delete left it. Any value but kFree
// and kBad is in use, so that no upload takes it either.
inline constexpr std::uint8_t kHeldFlag = 0x80;
inline constexpr std::uint8_t HeldValue(std::uint8_t letter) {
  return static_cast<std::uint8_t>((letter == kMp3Block ? kMp3Block : kOtherBlock) | kHeldFlag);
}
inline constexpr bool IsHeld(std::uint8_t value) {
  return value == HeldValue(kMp3Block) || value == HeldValue(kOtherBlock);
}
inline constexpr std::uint8_t HeldLetter(std::uint8_t value) {
  return static_cast<std::uint8_t>(value & ~kHeldFlag);
}
// Whether block 0's map byte of a listed data block says that no file can hold it.
inline constexpr bool MapByteDeniesUse(std::uint8_t value) {
  return value == kFree || value == kBad;
}

// Letter pair of an entry marker (header, info) and the letter of its data blocks.
inline constexpr std::uint8_t HeaderLetter(int isMp3) {
  return isMp3 ? kMp3Header : kOtherHeader;
}
inline constexpr std::uint8_t BlockLetter(int isMp3) {
  return isMp3 ? kMp3Block : kOtherBlock;
}

// --- End values ----------------------------------------------------------------------------
inline constexpr std::uint16_t kChainEnd = 0;          // blockLinks of a chain's last block
inline constexpr std::uint16_t kListEnd = 0;           // the word after a header block's list
inline constexpr std::uint16_t kNoNextBlock = 0xFFFF;  // DataBlockSpare.next of a last block

// --- Block 0 -------------------------------------------------------------------------------
// Only this many map bytes are searched for the end marker; none found means kMaxBlocks.
inline constexpr int kMapSearchBytes = kMaxBlocks;
// Each spare area of block 0 stands for this many blocks of the map: sector k carries the
// player's word when k < totalBlocks / kBlocksPerMapSpare.
inline constexpr int kBlocksPerMapSpare = 512;
inline constexpr int kMapSpareWordOffset = 0;        // 16-bit, in each carrying spare area
inline constexpr std::uint8_t kMapSpareFill = 0xFF;  // the rest of a carrying spare area

// --- Header blocks -------------------------------------------------------------------------
// The list of words names the header block itself, then the entry's info block, then the
// data blocks.
inline constexpr int kWordBytes = 2;
inline constexpr int kListFirstDataWord = 2;
inline constexpr int kListWordsPerSector = kSectorDataBytes / kWordBytes;  // 256
// Sector 0's spare area names the info block twice.
inline constexpr int kHeaderSpareInfoOffset = 0;
inline constexpr int kHeaderSpareInfoAgainOffset = 10;

// Data blocks one header block can list: the whole block of words but the first two.
inline constexpr int MaxListedDataBlocks(int blockSize) {
  return blockSize / kWordBytes - kListFirstDataWord;
}

// --- Tags ----------------------------------------------------------------------------------
inline constexpr int kTagBytes = 4;
inline constexpr char kMp3Tag[kTagBytes] = {'m', 'p', '3', '\0'};
inline constexpr char kOtherTag[kTagBytes] = {'e', 'x', 't', '\0'};
inline constexpr const char* TagOf(int isMp3) {
  return isMp3 ? kMp3Tag : kOtherTag;
}

// --- Big-endian numbers --------------------------------------------------------------------
inline void PutBig16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
inline void PutBig32(std::uint8_t* at, std::uint32_t value) {
  PutBig16(at, value >> 16);
  PutBig16(at + 2, value);
}
inline std::uint32_t GetBig16(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 8 | at[1];
}
inline std::uint32_t GetBig32(const std::uint8_t* at) {
  return GetBig16(at) << 16 | GetBig16(at + 2);
}

// A record block number as the player stores it: plus the offset, cut to 16 bits.
inline std::uint32_t ToDeviceBlock(std::int32_t block, std::int32_t blockOffset) {
  return static_cast<std::uint32_t>(block + blockOffset) & 0xFFFFu;
}

// --- DataBlockSpare: sector 0's spare area of every data block -----------------------------
struct DataBlockSpare {
  char tag[kTagBytes];      // TagOf(isMp3)
  std::uint16_t index;      // of this block within the file, from 0
  std::uint16_t previous;   // header block for the first data block, else the previous one
  std::uint16_t current;    // this block
  std::uint16_t next;       // kNoNextBlock for the last block
  std::uint16_t bytesUsed;  // file bytes in this block
  std::uint16_t zero;       // always 0

  void Clear() { std::memset(this, 0, sizeof *this); }
  // The words are filled as host numbers; this puts each one into the player's big-endian
  // order in place (on a little-endian host: swaps its two bytes). Call it once, right before
  // the block is written.
  void ToDeviceOrder() {
    std::uint16_t* words[] = {&index, &previous, &current, &next, &bytesUsed, &zero};
    for (std::uint16_t* word : words) {
      std::uint8_t bytes[kWordBytes];
      PutBig16(bytes, *word);
      std::memcpy(word, bytes, sizeof bytes);
    }
  }
};
static_assert(sizeof(DataBlockSpare) == kSectorSpareBytes, "one spare area");

// --- InfoRecord: the spare areas of an info block, concatenated in sector order ------------
// The info block's data bytes are all zero. The directory reader skips sector 0 (offsets
// 0..15, read only where the blocks it names are held against the entry: device/info_head.h)
// and takes the size and the name from sectors 1 onward, up to the sector that holds the
// name's end (its NUL) or the block's last sector.
namespace info {
inline constexpr int kTag = 0;         // TagOf(isMp3)
inline constexpr int kBlockCount = 4;  // low 16 bits of blockCount
inline constexpr int kHeaderBlock = 6;
inline constexpr int kInfoBlock = 8;
inline constexpr int kFirstBlock = 10;
inline constexpr int kConstantWord1 = 12;  // the bytes 0x01, 0x00: the value 1, low byte first
inline constexpr int kConstantWord2 = 14;
inline constexpr std::uint8_t kConstantLow = 0x01;
inline constexpr std::uint8_t kConstantHigh = 0x00;
inline constexpr int kSize = 16;  // 32-bit
inline constexpr int kName = 20;
inline constexpr int kNameField = 236;                   // offsets 20..255
inline constexpr int kNameEnd = kName + kNameField - 1;  // 255, always 0: 235 characters kept
inline constexpr int kNameChars = kNameField - 1;        // the most a stored name keeps
inline constexpr int kConstantWords[] = {kConstantWord1, kConstantWord2};
inline constexpr int kFirstReadSector = 1;  // sector 1's spare area holds offsets 16..31
}  // namespace info

// The bytes of sector 0's spare area of an info block: offsets 0 to 15 of the InfoRecord.
inline constexpr int kInfoHeadBytes = kSectorSpareBytes;

// Builds the InfoRecord of entry (whose header block is header, without offset) in the
// spareBytes bytes at record, which must be at least 256; everything else is zero. An entry
// read with a record that did not fit it (StoredList::infoOwn 0) keeps offsets 0 to 15 as read.
inline void BuildInfoRecord(std::uint8_t* record, int spareBytes, const DirEntry& entry,
                            std::int32_t header, std::int32_t blockOffset) {
  std::memset(record, 0, static_cast<std::size_t>(spareBytes));
  std::memcpy(record + info::kTag, TagOf(entry.isMp3), kTagBytes);
  PutBig16(record + info::kBlockCount, static_cast<std::uint32_t>(entry.blockCount));
  PutBig16(record + info::kHeaderBlock, ToDeviceBlock(header, blockOffset));
  PutBig16(record + info::kInfoBlock, ToDeviceBlock(header + 1, blockOffset));
  PutBig16(record + info::kFirstBlock, ToDeviceBlock(entry.firstBlock, blockOffset));
  for (int at : info::kConstantWords) {
    record[at] = info::kConstantLow;
    record[at + 1] = info::kConstantHigh;
  }
  if (entry.list.kept != 0 && entry.list.infoOwn == 0) {
    std::memcpy(record, entry.list.info, kInfoHeadBytes);
  }
  PutBig32(record + info::kSize, static_cast<std::uint32_t>(entry.size));
  std::size_t length = 0;
  while (length < static_cast<std::size_t>(info::kNameField) && entry.name[length] != '\0')
    ++length;
  std::memcpy(record + info::kName, entry.name, length);
  record[info::kNameEnd] = 0;
}

}  // namespace mpman::layout
