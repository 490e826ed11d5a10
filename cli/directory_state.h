// What the player holds after a directory write failed. The write may have stopped before
// block 0 (the old directory stands), after it (the new one stands, only its read-back
// failed), or in between; the directory is read back and held against the one before the job
// and the one the job meant to leave, so that the user is told which, and never retries a
// job that is done.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/player_session.h"

namespace mpman::cli {

// An entry as far as a directory write decides it.
struct EntryKey {
  std::string name;
  std::int32_t size = 0;
  bool mp3 = false;
  bool operator==(const EntryKey&) const = default;
};

std::vector<EntryKey> KeysOf(const player::DirectoryView& directory);

enum class WriteState {
  kNew,      // the job's directory: the job is done
  kOld,      // the directory before the job: nothing changed
  kNeither,  // something else: a directory to check and mend
  kUnknown,  // the player did not answer the read-back
};

// Reads the directory back and says which it is.
WriteState ReadBackState(player::PlayerSession& player, const std::vector<EntryKey>& before,
                         const std::vector<EntryKey>& intended);

// What the user is told after "cannot write the player's directory: REASON", beginning
// "; ": "; but reading it back shows the new directory: the job is done", and so on.
std::string StateWords(WriteState state);

}  // namespace mpman::cli
