// The player's memory block by block, as its directory describes it: what
// PlayerSession::Map fills, for a host that draws it.
//
//   auto map = std::make_unique<player::MemoryMap>();   // large: allocate it once
//   if (session.Map(*map)) ... map->use[block], map->flags[block], map->owner[block] ...
//
// Each block is free, bad, part of the directory area, a data block of the entry at owner, or
// orphaned (marked used, listed by no entry); flags add cross-linked, loop and file data on
// the directory area.
#pragma once

#include "device/memory_map.h"

namespace mpman::player {

using ::mpman::BlockFlag;
using ::mpman::BlockUse;
using ::mpman::kFlagCrossLinked;
using ::mpman::kFlagLoop;
using ::mpman::kFlagOnDirectory;
using ::mpman::MemoryMap;

}  // namespace mpman::player
