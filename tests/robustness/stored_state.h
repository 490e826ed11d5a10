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

// What the next run's downloads make of a stored directory: each row downloaded on its own
// with the contents dialog on a fault-free player, into a fresh folder, and compared with
// the contents uploaded under its name.
struct DownloadCheck {
  int rows = 0;
  int right = 0;                     // downloaded byte for byte as uploaded
  std::vector<std::string> refused;  // "row 2: rx file failed, ...": a clear error, no file
  // Rows that came back with other bytes, under a name never uploaded, or that left a file
  // although refused; messages that are not the system's. Each is a corruption.
  std::vector<std::string> wrong;

  bool AllRight() const { return right == rows; }
  bool Safe() const { return wrong.empty(); }
};

DownloadCheck CheckDownloads(PlayerJobs& jobs, const StoredState& state, const Contents& contents,
                             const std::string& folder);

}  // namespace mpman::robustness
