// TxDirectory: writes the entries' header and info blocks, in position order, and then block 0
// (map, entry markers, spare words), each verified by TxBlock. A block is sent only when its
// bytes differ from what the record's `onPlayer` says the player holds there: an entry that
// neither moved nor changed since the read (or the last write) keeps its blocks as they are, a
// rename sends one info block, and a job that changes no map byte (a rename, a new order of
// rows of one type) leaves block 0 alone, so it cannot tear it. What is not known (after a
// read cut short, a failed write, a format) is sent.
//
// Block 0 goes last because it is what makes entries exist: its markers name the entries and
// its map the blocks in use. Until it is written the player shows the old directory whole, so
// a failure among the entry blocks never leaves new markers over old or unwritten entry
// blocks, nor a listed file whose blocks the map calls free.
//
// An entry read from the player is written with the list it was read with (device/entry_list.h),
// not with what the shared link table makes of it: on a damaged player two lists can share a
// block, and rebuilding them from one next block per block gave the other file's blocks away.
#include <cstring>

#include "device/chain.h"
#include "device/entry_list.h"
#include "device/errors.h"
#include "device/info_head.h"
#include "device/layout.h"
#include "device/mpman_device.h"
#include "link/link_operations.h"

namespace mpman {

namespace {

using namespace layout;

// Sound enough to write: every chain must fit into its header block's list and stay inside
// the link table, and the counts must fit the buffers. Checked before the first block goes
// out, so that a damaged in-memory directory never leaves the player half rewritten.
// A stored list is written as it was read, a loop or a block off the medium included; only a
// list the read could not keep makes the directory unwritable.
bool Writable(const MPManDevice& device) {
  if (device.entryCount < 0 || device.entryCount > kMaxEntries) return false;
  if (device.totalBlocks < 0 || device.totalBlocks > kMaxBlocks) return false;
  if (device.listsNotKept != 0) return false;
  const int limit = MaxListedDataBlocks(device.link.blockSize);
  for (std::int32_t i = 0; i < device.entryCount; ++i) {
    if (ForEachListedBlock(device, device.entries[i], limit, [](std::int32_t) {}) ==
        kChainCorrupt) {
      return false;
    }
  }
  return true;
}

void BuildMap(const MPManDevice& device, std::uint8_t* map) {
  std::memset(map, kFree, static_cast<std::size_t>(device.totalBlocks));
  std::memset(map + device.totalBlocks, kBeyondEnd,
              static_cast<std::size_t>(kMaxBlockBytes - device.totalBlocks));
  for (std::int32_t p = 0; p < device.totalBlocks; ++p) {
    if (device.blockMap[p] == kBad) map[p] = kBad;
  }
  for (std::int32_t i = 0; i < device.entryCount; ++i) {
    const DirEntry& entry = device.entries[i];
    const std::int32_t header = device.HeaderBlockOf(entry);
    map[header] = HeaderLetter(entry.isMp3);
    map[header + 1] = BlockLetter(entry.isMp3);
    // Only free bytes take the list's letter: markers, other lists and bad blocks stay, and
    // so do the end markers past the medium.
    ForEachListedBlock(device, entry, kMaxBlocks, [&](std::int32_t block) {
      // A block off the medium (a word past the table included) has no map byte.
      if (block < device.totalBlocks && map[block] == kFree) map[block] = BlockLetter(entry.isMp3);
    });
  }
  // Used blocks no row lists stay used: they may hold a file whose row was lost or torn.
  for (std::int32_t p = kFirstDataBlock; p < device.totalBlocks; ++p) {
    if (map[p] == kFree && IsHeld(device.blockMap[p])) map[p] = HeldLetter(device.blockMap[p]);
  }
}

void BuildMapSpares(const MPManDevice& device, std::uint8_t* spares) {
  std::memset(spares, kBeyondEnd, kMaxSpareBytes);
  for (std::int32_t k = 0; k < device.totalBlocks / kBlocksPerMapSpare; ++k) {
    std::uint8_t* area = spares + kSectorSpareBytes * k;
    std::memset(area, kMapSpareFill, kSectorSpareBytes);
    PutBig16(area + kMapSpareWordOffset, device.mapSpareWord);
  }
}

void BuildHeaderBlock(const MPManDevice& device, const DirEntry& entry, std::uint8_t* data,
                      std::uint8_t* spare) {
  const std::int32_t header = device.HeaderBlockOf(entry);
  std::memset(data, 0, kMaxBlockBytes);  // the zero word after the list ends it
  std::uint8_t* word = data;
  if (HasStoredList(entry) && entry.list.ownHead == 0) {
    // Words that did not name the entry's own blocks stay as they were: the entry stays as
    // unsound as it was read, and is not made to look like another.
    for (std::int32_t w = 0; w < entry.list.headWords && w < kListFirstDataWord; ++w) {
      PutBig16(data + kWordBytes * w, entry.list.head[w]);
    }
  } else {
    PutBig16(data, ToDeviceBlock(header, device.link.blockOffset));
    PutBig16(data + kWordBytes, ToDeviceBlock(header + 1, device.link.blockOffset));
  }
  word = data + kWordBytes * kListFirstDataWord;
  ForEachListedBlock(device, entry, MaxListedDataBlocks(device.link.blockSize),
                     [&](std::int32_t block) {
                       PutBig16(word, ToDeviceBlock(block, device.link.blockOffset));
                       word += kWordBytes;
                     });

  std::memset(spare, 0, kSectorSpareBytes);
  const std::uint32_t info = ToDeviceBlock(header + 1, device.link.blockOffset);
  PutBig16(spare + kHeaderSpareInfoOffset, info);
  PutBig16(spare + kHeaderSpareInfoAgainOffset, info);
}

}  // namespace

int MPManDevice::TxDirectory() {
  if (!Writable(*this)) {
    onPlayer.Forget();
    SetError(err::kCorrupt, "%s", err::kCorruptText);
    return 0;
  }

  std::uint8_t data[kMaxBlockBytes];
  std::uint8_t spares[kMaxSpareBytes];

  // An info block about to be written anew whose sector 0 is not known is read first, before
  // any block is written: a record that names another file's blocks goes back as it was, so
  // that a move or a rename never makes a torn row look sound (device/info_head.h). The
  // session's edits read them before they change the directory, so that this write leaves
  // their record as it was; a caller that did not finds them read here.
  for (std::int32_t i = 0; i < entryCount; ++i) {
    const DirEntry& entry = entries[i];
    if (!HasStoredList(entry) || entry.list.infoRead == kInfoReadVerified) continue;
    BuildInfoRecord(spares, kMaxSpareBytes, entry, HeaderBlockOf(entry), link.blockOffset);
    if (!onPlayer.HoldsRecord(i, spares) && !ReadInfoHead(*this, i)) {
      onPlayer.Forget();  // as after any write that failed
      return 0;
    }
  }

  for (std::int32_t i = 0; i < entryCount; ++i) {
    const DirEntry& entry = entries[i];
    const std::int32_t header = HeaderBlockOf(entry);

    BuildHeaderBlock(*this, entry, data, spares);
    if (!onPlayer.HoldsHeader(i, data, link.blockSize) &&
        !LinkResult(
            TxBlock(link, data, spares, 0, static_cast<unsigned>(link.blockOffset + header)))) {
      onPlayer.Forget();  // some of the blocks may have changed
      return 0;
    }

    std::memset(data, 0, kMaxBlockBytes);
    BuildInfoRecord(spares, kMaxSpareBytes, entry, header, link.blockOffset);
    if (!onPlayer.HoldsRecord(i, spares) &&
        !LinkResult(
            TxBlock(link, data, spares, 1, static_cast<unsigned>(link.blockOffset + header + 1)))) {
      onPlayer.Forget();
      return 0;
    }
  }

  BuildMap(*this, data);
  BuildMapSpares(*this, spares);
  const std::int32_t spareBytes = link.sectorsPerBlock * kSectorSpareBytes;
  if (!onPlayer.HoldsMap(data, link.blockSize, spares, spareBytes) &&
      !LinkResult(
          TxBlock(link, data, spares, 1, static_cast<unsigned>(link.blockOffset + kMapBlock)))) {
    onPlayer.Forget();
    return 0;
  }

  // What the player holds now; the blocks of positions past the entries are not needed.
  onPlayer.Forget();
  onPlayer.SetMap(data, link.blockSize, spares, spareBytes);
  onPlayer.mapKnown = 1;
  std::uint8_t record[kMaxSpareBytes];
  for (std::int32_t i = 0; i < entryCount; ++i) {
    const DirEntry& entry = entries[i];
    const std::int32_t header = HeaderBlockOf(entry);
    BuildHeaderBlock(*this, entry, data, spares);
    BuildInfoRecord(record, kMaxSpareBytes, entry, header, link.blockOffset);
    onPlayer.Remember(i, data, link.blockSize, record);
  }
  return 1;
}

}  // namespace mpman
