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

// After rm, mv or order wrote the directory read with report: the same write freed the blocks
// marked used that no file held, which put refuses to do. A note that says so and how their
// bytes come back, while no put has reused them; empty when there were none. E.g. "note: the
// directory was not sound: its write freed 3 blocks marked used that no file held (4093 to
// 4095); until a put reuses them, mpman recover --all finds what they hold".
std::string UnownedFreedNote(const player::CheckReport& report);

}  // namespace mpman::cli
