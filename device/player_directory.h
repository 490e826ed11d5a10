// The player's directory as the record holds it in memory: the entries with their lists as
// stored, the block map and link table, the counters (DeviceDirectory, the part a host or the
// plug-in's dialog copies whole by plain assignment), and beside it what the record knows the
// player's directory blocks hold (StoredBlocks, for the directory write's economy) and how a
// read treats a list word off the table. It holds no link, no register, no geometry and no error
// state: the record (device/mpman_device.h) puts it together with those.
#pragma once

#include <cstdint>

#include "link/port_link.h"

namespace mpman {

inline constexpr int kMaxBlocks = 8192;
inline constexpr int kMaxEntries = 64;
inline constexpr int kNameBytes = 512;
// Room for the data-block lists of every entry read from the player: the lists of a sound
// directory name distinct blocks of the medium, at most kMaxBlocks in all; a damaged one
// gets as much again.
inline constexpr int kListPoolWords = 2 * kMaxBlocks;

// What RxDirectory found wrong with an entry read from the player, if anything: the first
// fault found (device/entry_fault.h names the kinds and words them). Kind 0 is a sound entry;
// every entry made in memory is sound.
struct EntryFault {
  std::int32_t kind;   // EntryFaultKind
  std::int32_t block;  // the block concerned, or the number of blocks listed
  std::int32_t other;  // position of the entry that shares the block
};

// An entry's header block list as RxDirectory read it, so that a directory write gives an entry
// it does not change the very list it had: the shared link table keeps one next block per
// block and cannot hold two lists that share a block, nor a list that loops.
//
// kept 0 (an entry made in memory, as the upload makes them): the entry's chain in blockLinks
// is its list. kept 1: its data blocks are listWords[at .. at + length - 1] of the directory,
// without blockOffset, in list order; and when words 0 and 1 did not name the entry's own
// header and info blocks (ownHead 0), they are head[0 .. headWords - 1] as stored, offset
// included, and are written back so.
//
// The info block's sector 0 (the InfoRecord's first 16 bytes: tag, block count, the header,
// info and first data block, the two constant words) is not part of the directory read; it is
// read where it is held against the entry (device/info_head.h), from the info block of
// position readAt, where the entry was read. infoRead 1 (kInfoReadVerified): info holds those
// bytes, read verified, and the fit is judged against position readAt whatever writes moved the
// entry since (what they wrote is this fit's); 2 (kInfoReadOnce): the check read them once and
// they fit, which a download or a write, deciding on them, reads again verified. infoOwn 0: the
// blocks they name are not the entry's own, and the writer gives the bytes back as they were, so
// that a directory write never makes a torn row look sound. An entry whose info block a write sent
// anew was read first: an unread one is where it was.
inline constexpr std::int32_t kInfoReadVerified = 1;
inline constexpr std::int32_t kInfoReadOnce = 2;
struct StoredList {
  std::int32_t kept;
  std::int32_t at;
  std::int32_t length;
  std::int32_t ownHead;
  std::int32_t headWords;  // 0 to 2: the list ended before word 0 or word 1
  std::uint16_t head[2];
  std::int32_t infoRead;
  std::int32_t infoOwn;
  std::int32_t readAt;
  std::uint8_t info[kSectorSpareBytes];
};

// One file on the player. Position i in `entries` owns header block 2 + 2i and info block
// 3 + 2i.
struct DirEntry {
  char name[kNameBytes];        // without folder, NUL-terminated
  std::int32_t size;            // bytes
  std::int32_t firstBlock;      // first data block, 0 when there is none
  std::int32_t blockCount;      // data blocks
  std::int32_t lastBlockBytes;  // size % blockSize
  std::int32_t isMp3;           // 1 for an MP3 file
  EntryFault fault;             // set by RxDirectory; copied with the entry
  StoredList list;              // set by RxDirectory; copied with the entry
};

// What the player holds in block 0 and in the header and info blocks of each entry position, as
// far as the last directory read saw them or the last successful directory write wrote them:
// TxDirectory sends a block only when the bytes it would send differ (device/stored_blocks.cpp).
// It describes the player, not the directory in memory, so it is no part of DeviceDirectory
// and stays as it is when a host puts an older copy of the directory back.
//
// Words: the header block's list from word 0 as stored (blockOffset included), up to the last
// word that is not zero; all later words are zero. Record: the InfoRecord's first 256 bytes
// (the rest, of the large geometry, is zero).
inline constexpr int kStoredInfoBytes = 256;
// Words 0 and 1 of every list and one word for each block of the medium: all that the lists
// of a sound directory hold.
inline constexpr int kStoredListWords = kMaxBlocks + 2 * kMaxEntries;
struct StoredPosition {
  std::int32_t known;  // 0: what the blocks hold is not known, and the next write sends them
  std::int32_t wordsAt;
  std::int32_t wordCount;
  std::uint8_t record[kStoredInfoBytes];
};
struct StoredBlocks {
  StoredPosition positions[kMaxEntries];
  std::uint16_t words[kStoredListWords];
  std::int32_t wordsUsed;
  // Block 0 whole, as read (verified) or last written: its blockSize data bytes and the spare
  // bytes of all its sectors. mapRead: set by the read, known once the whole read succeeded.
  std::int32_t mapKnown;
  std::int32_t mapRead;
  std::uint8_t map[kMaxBlockBytes];
  std::uint8_t mapSpares[kMaxSpareBytes];

  // Nothing known: the next directory write sends block 0 and every entry's blocks.
  void Forget() {
    for (StoredPosition& position : positions) position.known = 0;
    wordsUsed = 0;
    mapKnown = 0;
    mapRead = 0;
  }

  // Block 0 as the read found it (blockSize data bytes, spareBytes of spares); known with the
  // rest at Know.
  void SetMap(const std::uint8_t* data, std::int32_t blockSize, const std::uint8_t* spares,
              std::int32_t spareBytes);
  // Whether block 0 is known to hold exactly these bytes.
  bool HoldsMap(const std::uint8_t* data, std::int32_t blockSize, const std::uint8_t* spares,
                std::int32_t spareBytes) const;

  // The directory read, after Forget: for each entry position in turn, BeginList, every word
  // of its header block's list as read (from word 0, up to the end word), then the InfoRecord
  // as the read found it (null when it cannot be told). Know, once the whole read succeeded,
  // makes the positions below entryCount known, those whose words all fitted.
  void BeginList(std::int32_t position);
  void AddListWord(std::int32_t position, std::uint16_t word);
  void SetRecord(std::int32_t position, const std::uint8_t* record);
  void Know(std::int32_t entryCount);

  // Whether the position's blocks are known to hold exactly these bytes: a header block's
  // blockSize data bytes (its spare bytes follow from the position), an InfoRecord (its
  // first kStoredInfoBytes; the info block's data bytes are zero).
  bool HoldsHeader(std::int32_t position, const std::uint8_t* data, std::int32_t blockSize) const;
  bool HoldsRecord(std::int32_t position, const std::uint8_t* record) const;

  // After a successful directory write, after Forget, for each position written from 0 on:
  // the header block's data and the InfoRecord it now holds.
  void Remember(std::int32_t position, const std::uint8_t* header, std::int32_t blockSize,
                const std::uint8_t* record);
};

// The directory part: what GetDirectory hands out and the user interface copies whole into
// its snapshot by plain assignment.
struct DeviceDirectory {
  std::uint16_t blockLinks[kMaxBlocks];  // next block of the chain, 0 for none
  std::uint8_t blockMap[kMaxBlocks];     // 0xFF free, 0x00 bad, anything else in use
  DirEntry entries[kMaxEntries];
  std::int32_t totalBlocks;
  std::int32_t usedBlocks;  // includes blocks 0 and 1 and bad blocks
  std::int32_t freeBlocks;
  std::int32_t badBlocks;
  std::int32_t entryCount;
  std::uint16_t mapSpareWord;  // the player's word in block 0's spare bytes, kept unchanged
  // The data-block lists of the entries read (DirEntry::list), one after the other.
  std::uint16_t listWords[kListPoolWords];
  std::int32_t listWordsUsed;
  // 1 when the lists read did not all fit listWords: the directory cannot be written without
  // losing one, and TxDirectory refuses it.
  std::int32_t listsNotKept;
};

// The directory value of the record: the directory part, what the player holds of it, and the
// read's treatment of a word off the table; with the operations that need nothing but the
// directory. Putting an older DeviceDirectory back leaves onPlayer as it is.
struct PlayerDirectory : DeviceDirectory {
  StoredBlocks onPlayer;
  // What the directory read makes of a list word that names no block of the table (kMaxBlocks
  // or more once blockOffset is taken off, such as the 0xFFFF of an erased header block): 0,
  // the whole read fails with code 8, as the plug-in's read does; 1, it is the fault of that
  // entry alone (beyond-medium), which can then be deleted while the others read, download
  // and change as ever. The hosts' session sets 1.
  std::int32_t rowFaultsOnly = 0;

  const DeviceDirectory& GetDirectory() const { return *this; }
  // 2 + 2 * position of entry in `entries`.
  std::int32_t HeaderBlockOf(const DirEntry& entry) const;
  std::int32_t FindFreeBlock();
  void SetBlockState(std::int32_t block, std::uint8_t state);
  DirEntry* FindEntry(const char* name);
  // 1 when block is a data block of any entry's list (device/entry_list.h), 0 when of none,
  // kChainCorrupt (device/chain.h) when a chain in the link table loops or runs out of
  // bounds. Stores no error.
  int BlockInAnyChain(std::int32_t block) const;
};

}  // namespace mpman
