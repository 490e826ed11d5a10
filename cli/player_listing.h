// Reading what a player holds, as the contents dialog shows it: one contents-mode call that
// takes the dialog's figures, rows and entries and the room left, then closes the dialog
// with OK (nothing is written).
#pragma once

#include "cli/contents_output.h"
#include "cli/session.h"

namespace mpman::console {
class ContentsSession;
}

namespace mpman::cli {

// What the dialog shows while it is open: its figures and rows, the snapshot's entries and
// the live record's room.
ContentsListing ListingOf(const console::ContentsSession& dialog);

// False when the player could not be read (the failure has been told).
bool ReadPlayer(Session& session, ContentsListing* listing);

}  // namespace mpman::cli
