// What a player holds, as the contents dialog shows it: the figures and rows in the dialog's
// own words, the entries and the room left, from the session's directory.
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"
#include "host/contents_output.h"
#include "player/player_session.h"

namespace mpman::cli {

// The dialog's figures ("%u MB") and rows ("%02u\t%-8ld Byt. %s"), and the entries and room
// behind them.
host::ContentsListing ListingOf(const player::DirectoryView& directory);

// The rows' names, in row order.
std::vector<std::string> NamesOf(const host::ContentsListing& listing);

// Opens the player (one directory read) and lists it. False when it could not be read (the
// failure has been told). With check, the read is also the consistency check (Session::OpenPlayer).
bool ReadPlayer(Session& session, host::ContentsListing* listing,
                player::CheckReport* check = nullptr);

}  // namespace mpman::cli
