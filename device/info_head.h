// The info block's sector 0 held against its entry: the InfoRecord's tag and the header, info
// and first data block it names (its first 16 bytes, layout::kInfoHeadBytes).
//
// A directory write cut between an entry's header block and its info block, or two swapped
// blocks, leave a list of one file under the info block (name, size) of another: its blocks
// read as sound and download one file's bytes under the other's name. The info block's own
// record names the blocks of the file it was written for, so the two give each other away.
//
// The directory read does not read sector 0 (it would cost every job one sector per entry);
// the check, the download and the directory write read it for the entries they touch, once
// per entry (StoredList::infoRead).
#pragma once

#include <cstdint>

#include "device/mpman_device.h"

namespace mpman {

// How head (16 bytes of an info block's sector 0 spare area) fits the entry: blocks, whether the
// header, info and first data block they name are the entry's own, at the position its info block
// was read from (StoredList::readAt), its first data block being its list's first (block 0 for
// none, as the writer stores it); tag, whether the tag gives the marker's type. header, info and
// first are the blocks named, without blockOffset.
struct InfoHeadFit {
  bool blocks;
  bool tag;
  std::int32_t header, info, first;
};
InfoHeadFit FitInfoHead(const MPManDevice& device, const DirEntry& entry, const std::uint8_t* head);
// The same for the bytes the entry holds (StoredList::info).
inline InfoHeadFit FitInfoHead(const MPManDevice& device, const DirEntry& entry) {
  return FitInfoHead(device, entry, entry.list.info);
}

// Whether the info block's sector 0 of an entry read from the player names its blocks: from
// StoredList::infoOwn when the sector was read, else read into a buffer of the caller's, the
// record left as it is. 1 with *fits set (true for an entry made in memory); 0 when the sector
// could not be read (code 7).
int InfoHeadFits(MPManDevice& device, const DirEntry& entry, bool* fits);

// Reads sector 0 of the info block of the entry at position, when its list was read from the
// player and the sector is not read yet, and notes the fit: StoredList::info, infoRead and
// infoOwn, and the entry's fault kFaultInfoRecord when its blocks do not fit (on an entry
// that has no fault yet). 1 when the bytes are known (or the entry was made in memory); 0 when
// the sector could not be read (code 7).
int ReadInfoHead(MPManDevice& device, std::int32_t position);

// The check's reading of the same sector: once, kept as kInfoReadOnce when it fits (blocks and
// tag), and read again, verified, by ReadInfoHead when it does not, so that a glitch on the
// wire never becomes a finding. A download or a write reads a head read once again, verified.
int CheckInfoHead(MPManDevice& device, std::int32_t position);

}  // namespace mpman
