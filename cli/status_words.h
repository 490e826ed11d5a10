// mpman's words for what the player session tells: one line after "mpman: ", made from the
// status's kind and fields alone (never from the core's message text, which is the plug-in's).
#pragma once

#include <string>

#include "player/player_session.h"
#include "player/status.h"

namespace mpman::cli {

// What a failure beneath a job means, without advice: "a block written to the player was not
// confirmed in 8 attempts (check the cable and the port's bidirectional mode)", "the player
// stopped answering", "cancelled".
std::string ReasonWords(player::StatusKind kind);

// A failed directory write (kDirectoryWriteFailed) as the user is told it: what failed and
// what reading the player back found, with what to run where something is left to do. A job
// done after all (readBack kNew) is a note: "note: writing the player's directory reported a
// failure (...), but reading it back shows the new directory in place: the job is done".
std::string WriteFailureLine(const player::Status& status);

// An upload refused on a directory that is not sound (kDirectoryNotSound), with the way out:
// "the directory is not sound (blocks 4085 to 4088 are marked used but no file holds them (4
// blocks); 1 more inconsistency): storing now could overwrite a file that can still be
// recovered from those blocks; nothing was stored; copy what you need first with mpman
// recover --all, then mend the directory with mpman check --repair (or mpman rm ROW of the
// damaged row); mpman check tells more".
std::string UploadRefusalLine(const player::Status& status);

// After rm, mv or order wrote the directory read with report: the same write freed the blocks
// marked used that no file held, which an upload refuses to do. A note that says so and how
// their bytes come back, while no put has reused them; empty when there were none. E.g. "note:
// the directory was not sound: its write freed 3 blocks marked used that no file held (4093 to
// 4095); until a put reuses them, mpman recover --all finds what they hold".
std::string UnownedFreedNote(const player::CheckReport& report);

}  // namespace mpman::cli
