// What a player's image file holds, read the way the next run reads it (a fault-free player
// and the library's own directory reader), so that a run's result is judged from the flash
// and not from what the code under test believed it wrote.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/robustness/player_jobs.h"

namespace mpman::robustness {

struct StoredEntry {
  std::string name;
  std::int32_t size = 0;
  bool isMp3 = false;
  std::vector<int> chain;  // data blocks in chain order

  bool operator==(const StoredEntry&) const = default;
};

struct StoredState {
  bool readable = false;          // the directory reader accepted it
  std::string error;              // its error text when it did not
  std::vector<std::uint8_t> map;  // block 0's data: the block map and the entry markers
  std::vector<StoredEntry> entries;

  bool operator==(const StoredState&) const = default;
  std::vector<std::string> Names() const;
  // "3 entries: a.mp3 (8192 B), ..." or the reader's error.
  std::string Describe() const;
};

StoredState ReadStored(const std::string& image);

// The file contents a state should hold, by entry name.
using Contents = std::map<std::string, std::string>;

// Downloads every row of the stored directory with the contents dialog on a fault-free
// player, into a fresh folder, and compares each file with contents. Returns one line per
// problem (a failure message, a file missing, a name that was never uploaded, a byte that
// differs, a file written that names no row); empty when every file came back byte for byte.
std::vector<std::string> DownloadProblems(PlayerJobs& jobs, const StoredState& state,
                                          const Contents& contents, const std::string& folder);

}  // namespace mpman::robustness
