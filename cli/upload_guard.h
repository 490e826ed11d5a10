// The refusal of an upload onto a directory that is not sound, for mpman put and the local
// web page's upload alike.
//
// An upload ends with one directory write, and that write stores the map the session rebuilt
// from the lists it could read: blocks that no readable list holds become free, and the new
// files are stored from the top of the medium down, into them. Those blocks may be a file
// that mpman recover can still get back (a marker knocked out of place hides its entry), so
// an upload onto a directory with any finding of the check is refused before anything is
// written. The findings come from the command's one directory read (PlayerSession::Check is
// that read), so a sound player costs no extra register access.
#pragma once

#include <string>

#include "player/player_session.h"

namespace mpman::cli {

// Why nothing may be stored on the directory the report was made of, in one line, with the
// way out (recover first, then check --repair or rm of the damaged row); empty when it is
// sound. E.g. "the directory is not sound (blocks 4085 to 4088 are marked used but no file
// holds them (4 blocks); 1 more inconsistency): storing now could overwrite a file that can
// still be recovered; nothing was stored; copy it first with mpman recover --all, then mend
// the directory with mpman check --repair (or mpman rm ROW of the damaged row)".
std::string UploadRefusal(const player::CheckReport& report);

// After rm, mv or order wrote a directory that was not sound: after is the check of the
// directory written. The write kept the used blocks no file lists used, and a damaged row's
// blocks when it was deleted, so that check --repair can still list the files they hold. A
// note that the directory is still not sound and what mends it; empty when it is sound. E.g.
// "note: the directory is still not sound (1 inconsistency); 3 blocks marked used that no file
// lists (4093 to 4095) stayed used, as they may hold a file whose row was lost or torn: mpman
// check --repair mends it, listing every file whose blocks are whole again".
std::string StillUnsoundNote(const player::CheckReport& after);

}  // namespace mpman::cli
