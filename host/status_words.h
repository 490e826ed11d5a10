// mpman's words for what the player session tells: one line after "mpman: ", made from the
// status's kind and fields alone (never from the core's message text, which is the plug-in's).
#pragma once

#include <string>
#include <vector>

#include "player/player_session.h"
#include "player/status.h"

namespace mpman::host {

// What to check when the player does not answer.
inline constexpr const char kNoAnswerAdvice[] =
    "check that the cable is plugged in at both ends, that the player is switched on, and "
    "that the port is in a bidirectional mode (PS/2, EPP or ECP) in the BIOS setup";

// What a failure beneath a job means, without advice: "a block written to the player was not
// confirmed in 8 attempts (check the cable and the port's bidirectional mode)", "the player
// stopped answering", "cancelled".
std::string ReasonWords(player::StatusKind kind);

// What a failed job's status means, from its kind and fields: ReasonWords, or "cannot read
// /music/a.mp3", "not enough room on the player for a.mp3", a damaged entry's own words.
std::string ReasonOf(const player::Status& status);

// What stopped a read of the player (the directory, the map, a scan): ReasonOf, but a player
// that gave no answer at all is told with what to check: "the player stopped answering (check
// the cable and the port's bidirectional mode)".
std::string ReadFailureWords(const player::Status& status);

// The job a failure stopped, for the words around its reason.
enum class Task {
  kOpen,         // connect and the directory read: "no player answers on sim:p.img: ..."
  kUpload,       // "cannot store a.mp3: ...; nothing was stored, the player is as it was"
  kDelete,       // "cannot delete: ...; the player is as it was"
  kDownload,     // "cannot copy a.mp3: ..."
  kFormat,       // the format and its read of the fresh directory
  kFormatWrite,  // the fresh directory's write after the format
};

struct FailureContext {
  std::string port;        // the port as the user chose it: "sim:player.img", "0x378"
  std::string item;        // the file being moved when the failure came, if any
  bool cancelled = false;  // Ctrl-C was pressed during the job
};

// The line to print after "mpman: " for a job that failed with status.
std::string FailureLine(const player::Status& status, Task task, const FailureContext& context);

// A failed directory write (kDirectoryWriteFailed) as the user is told it: what failed and
// what reading the player back found, with what to run where something is left to do. A job
// done after all (readBack kNew) is a note: "note: writing the player's directory reported a
// failure (...), but reading it back shows the new directory in place: the job is done".
std::string WriteFailureLine(const player::Status& status);

// An upload refused on a directory that is not sound (kDirectoryNotSound), with the way out:
// "the directory is not sound (blocks 4085 to 4088 are marked used but no file holds them (4
// blocks); 1 more inconsistency): storing now could overwrite a file that can still be
// recovered from those blocks; nothing was stored; mend the directory first with mpman check
// --repair, which lists every file whose blocks are whole again; mpman check tells more".
std::string UploadRefusalLine(const player::Status& status);

// The session's pre-flight of put (PlayerSession::CheckUpload) in mpman's words, one line for
// each file that cannot be stored ("/music/a.mp3: it is a folder, not a file") and then one
// for the files that can, where they do not fit ("not enough room: 2 files, ..."); empty when
// the list can be stored. A path of 264 bytes or more is refused as mpman's own limit.
std::vector<std::string> UploadProblemLines(const std::vector<player::UploadItem>& items,
                                            const player::UploadCheck& check,
                                            const player::Room& room);

// "3 files, 3,153,926 bytes (3.2 MB), need 387 blocks (3.2 MB), 3,966 free (32.5 MB)"
std::string FitSummary(const player::Room& room, const player::FitVerdict& fit, std::size_t files);

// After rm, mv or order wrote a directory that was not sound: after is the check of the
// directory written. The write kept the used blocks no file lists used, and a damaged row's
// blocks when it was deleted, so that check --repair can still list the files they hold. A
// note that the directory is still not sound and what mends it; empty when it is sound. E.g.
// "note: the directory is still not sound (1 inconsistency); 3 blocks marked used that no file
// lists (blocks 3725 and 4094 to 4095) stayed used, as they may hold a file whose row was lost
// or torn: mpman check --repair mends it, listing every file whose blocks are whole again":
// each run of blocks is named by itself, so that two blocks far apart read as two.
std::string StillUnsoundNote(const player::CheckReport& after);

}  // namespace mpman::host
