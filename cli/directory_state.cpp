#include "cli/directory_state.h"

namespace mpman::cli {

std::vector<EntryKey> KeysOf(const player::DirectoryView& directory) {
  std::vector<EntryKey> keys;
  for (const player::Entry& entry : directory.entries) {
    keys.push_back({entry.name, entry.size, entry.mp3});
  }
  return keys;
}

WriteState ReadBackState(player::PlayerSession& player, const std::vector<EntryKey>& before,
                         const std::vector<EntryKey>& intended) {
  if (!player.ReadDirectory()) return WriteState::kUnknown;
  const player::DirectoryView directory = player.Directory();
  const std::vector<EntryKey> now = KeysOf(directory);
  bool sound = true;
  for (const player::Entry& entry : directory.entries) sound = sound && entry.sound;
  // The new names over a torn list are no new directory.
  if (now == intended && sound) return WriteState::kNew;
  if (now == before) return WriteState::kOld;
  return WriteState::kNeither;
}

std::string StateWords(WriteState state) {
  switch (state) {
    case WriteState::kNew:
      return "; but reading it back shows the new directory in place: the job is done";
    case WriteState::kOld:
      return "; reading it back shows the old directory: nothing was changed";
    case WriteState::kNeither:
      return "; reading it back shows neither the old directory nor the new one: mpman check "
             "tells what is wrong, mpman check --repair mends the directory, and mpman recover "
             "--all finds the files without it";
    case WriteState::kUnknown:
      break;
  }
  return "; the player did not answer when its directory was read back: once it does, mpman "
         "check tells what it holds";
}

}  // namespace mpman::cli
