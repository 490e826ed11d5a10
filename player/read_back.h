// What a read-back after a failed directory write holds the player's directory against: the
// entries as a write decides them, and the check's findings where the directory was checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/player_session.h"

namespace mpman::player {

struct DirectoryPicture {
  struct Key {
    std::string name;
    std::int32_t size = 0;
    bool mp3 = false;
    bool sound = true;  // its list can be trusted
  };
  std::vector<Key> entries;
  // When set, the check's findings are part of it (their texts; none: the directory is sound).
  bool checked = false;
  std::vector<std::string> findings;
};

DirectoryPicture PictureOf(const DirectoryView& directory);
DirectoryPicture PictureOf(const DirectoryView& directory, const CheckReport& report);

// Same entries (name, size, type), none less sound than wanted, and, when want was checked,
// the same findings.
bool Matches(const DirectoryPicture& now, const DirectoryPicture& want);

}  // namespace mpman::player
