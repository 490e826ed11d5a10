// The faults an entry read from a damaged player can have (StoredEntry::fault.kind, the
// first the read found), and the refusal a download of such an entry gives. A sound entry
// is kEntrySound; PlayerSession::Directory() marks every other one unsound, with that
// refusal as Entry::fault. kFaultBadName is a name no file may bear, alone: its blocks are
// whole, and a host that maps the name to a PC file name may copy it.
#pragma once

#include "device/entry_fault.h"

namespace mpman::player {

using ::mpman::EntryFaultKind;
using enum ::mpman::EntryFaultKind;
// "entry 3 ('song.mp3') lists block 4091 twice, delete it to repair the player"; at most
// 128 bytes with the NUL. Returns text.
using ::mpman::DescribeEntryFault;

}  // namespace mpman::player
