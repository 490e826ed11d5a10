// What the player holds after a directory write failed, and what the user is told. The write
// may have stopped before block 0 (the old directory stands), after it (the new one stands,
// only its confirmation was lost), or in between; the directory is read back and held against
// the one before the job and the one the job meant to leave, so that the user is told which,
// and never retries a job that is done. Every job that writes the directory (put, rm, order,
// mv, check --repair, and the page's) ends its failed write here.
//
//   DirectoryBefore before = RememberDirectory(player);   // before the job changes anything
//   ... the job ...
//   player::Result written = player.WriteDirectory();
//   if (written.directoryWrite) {
//     FailedWrite told = AfterFailedWrite(player, before, Intended(player), reason);
//     // told.done(): the job is done after all (told.line is a note); else told.line says
//     // what the player holds and what to run.
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/mpman_device.h"
#include "player/player_session.h"

namespace mpman::cli {

// An entry as far as a directory write decides it.
struct EntryKey {
  std::string name;
  std::int32_t size = 0;
  bool mp3 = false;
  bool sound = true;  // its list can be trusted
};

// A directory as the read-back compares it.
struct DirectoryPicture {
  std::vector<EntryKey> entries;
  // When set, the check's findings are part of it (their texts; none: the directory is sound).
  bool checked = false;
  std::vector<std::string> findings;
};

DirectoryPicture PictureOf(const player::DirectoryView& directory);
DirectoryPicture PictureOf(const player::DirectoryView& directory,
                           const player::CheckReport& report);
// The directory the session now holds, as the job meant to write it.
DirectoryPicture Intended(const player::PlayerSession& player);

enum class WriteState {
  kNew,      // the job's directory: the job is done
  kOld,      // the directory before the job: nothing changed
  kNeither,  // something else: a directory to check and mend
  kUnknown,  // the player did not answer the read-back
};

// Reads the directory back (with the check) and says which it is. A read-back matches a
// picture when it holds the same entries (name, size, type) and is no less sound, and, when
// the picture was checked, has the same findings.
WriteState ReadBackState(player::PlayerSession& player, const DirectoryPicture& before,
                         const DirectoryPicture& intended);

// What a job remembers before it changes the directory: the picture to hold the read-back
// against, and the whole directory, to write back when the read-back finds neither.
struct DirectoryBefore {
  DirectoryPicture picture;
  std::shared_ptr<const DeviceDirectory> directory;
};
DirectoryBefore RememberDirectory(const player::PlayerSession& player);
// With the check's findings, for a job that must be told apart from the state it mends.
DirectoryBefore RememberDirectory(const player::PlayerSession& player,
                                  const player::CheckReport& report);

struct FailedWrite {
  WriteState state = WriteState::kUnknown;  // what the player holds in the end
  std::string line;                         // for the user, after "mpman: "
  bool done() const { return state == WriteState::kNew; }
};

// After the job's directory write failed with reason (in mpman's words): the player is read
// back. The new directory: the job is done, with a note. The old one: nothing changed. No
// answer: nothing more is tried. Neither: the player has just answered a whole read, so the
// old directory is written back once, which puts every row back as it was (a half-written
// order or delete leaves two rows on one list, and mending that by check --repair would free
// the blocks of a row that lost its place); when that write fails too, the directory is read
// back again and the line says what it holds and names mpman check, check --repair and
// recover.
FailedWrite AfterFailedWrite(player::PlayerSession& player, const DirectoryBefore& before,
                             const DirectoryPicture& intended, const std::string& reason);

// The line's tail for a state, beginning "; ": "; reading it back shows the old directory:
// nothing was changed", and so on.
std::string StateWords(WriteState state);

}  // namespace mpman::cli
