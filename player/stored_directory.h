// The directory as the core holds it, block by block: what PlayerSession::StoredDirectory()
// gives a host that draws or reports it (the memory map, a repair's plan, the check's rows),
// with the figures that bound it.
//
//   const player::DirectoryTable& table = session.StoredDirectory();
//   for (std::int32_t i = 0; i < table.entryCount && i < player::kMaxEntries; ++i)
//     ... table.entries[i].name, .size, .firstBlock, .blockCount ...
//
// Most hosts need none of it: PlayerSession::Directory() lists the entries as values.
#pragma once

#include <cstdint>

#include "device/mpman_device.h"

namespace mpman::player {

// The block map (blockMap: 0xFF free, 0x00 bad, anything else in use), the entries
// (entries[0 .. entryCount)), the medium's blocks and the counts of used, free and bad ones.
using DirectoryTable = ::mpman::DeviceDirectory;
// One entry as stored: name (NUL-terminated, at most kNameBytes with the NUL), size,
// firstBlock, blockCount, isMp3, and the fault the read found in it.
using StoredEntry = ::mpman::DirEntry;

// The most blocks a medium has, and entries a directory holds.
using ::mpman::kMaxBlocks;
using ::mpman::kMaxEntries;
// The bytes of an entry's name field, its closing NUL included.
using ::mpman::kNameBytes;

// Whether block 0's map agrees with the lists, for a directory whose entries are all sound.
// The read rebuilds the map from the lists (each entry's own header and info block included)
// and counts in usedBlocks what the stored map marks used: the two differ when a listed block
// is marked free or a used block is held by no list. One of each together escape this count;
// the check (PlayerSession::Check) reads the stored map itself and finds them.
bool MapAgreesWithLists(const DirectoryTable& table);

}  // namespace mpman::player
