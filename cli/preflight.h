// The pre-flight of put: everything that would stop an upload and can be known before the
// first block is written. Each file is looked at (it exists, is a regular file, can be read,
// is not empty, its path fits the host's 264-byte record), and the whole list is measured
// against the player's entries and the blocks it can really give (cli/player_room.h). A list
// that cannot be stored whole is refused whole, so that no transfer is wasted on a run that
// fails at its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/player_room.h"

namespace mpman::cli {

struct FileCheck {
  std::string path;
  std::int64_t size = 0;
  std::string problem;  // empty when the file can be uploaded: "No such file or directory"
};

// Looks at one file without reading its contents.
FileCheck CheckFile(const std::string& path);

struct PreflightResult {
  std::vector<FileCheck> files;
  std::vector<std::string> problems;  // one line each, without the "mpman: " prefix
  FitVerdict fit;
  bool ok() const { return problems.empty(); }
};

// The files first (every problem named), then, when they are all sound, the list against
// the room.
PreflightResult Preflight(const PlayerRoom& room, const std::vector<std::string>& paths);

// "3 files, 3,153,926 bytes (3.2 MB): they need 387 blocks (3.2 MB), 3,966 free (32.5 MB)"
std::string FitSummary(const PlayerRoom& room, const FitVerdict& fit, std::size_t files);

}  // namespace mpman::cli
