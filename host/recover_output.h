// What `mpman recover` prints: the chains a scan found, as a table or as JSON, and the names
// they are recovered under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/recovery.h"
#include "player/stored_directory.h"

namespace mpman::host {

struct FoundFile {
  int number = 0;            // in the listing, from 1
  std::string name;          // the trusted name, else recovered-NN.mp3 / .bin
  bool nameTrusted = false;  // from an info block that still describes the chain
  bool mp3 = false;
  bool complete = false;
  std::int32_t blocks = 0;
  std::int32_t bytes = 0;
  std::int32_t firstBlock = 0;
  std::int32_t recordedSize = -1;  // the size its info block gives, -1 when unknown
  int listedRow = 0;               // --all: the ls row that lists it, 0 for none
  std::string writtenTo;           // -o: the file it was recovered to, empty when none
  std::string problem;             // -o: why it was not recovered, empty when it was
};

struct RecoveryReport {
  bool everyBlock = false;  // --all
  std::int32_t totalBlocks = 0;
  std::int32_t blockSize = 0;
  std::int32_t blocksRead = 0;
  std::int32_t unreadableBlocks = 0;
  std::vector<FoundFile> files;
};

// The files of scan in its order, numbered from 1, with their names. With live, the directory
// the scan's chains were matched against (MatchLiveEntries), a complete chain whose own
// records name no file takes the name of the row that lists it, when that row's size and type
// are the chain's: a row that moved (order, a delete above it) no longer sits at the header
// block its first data block records.
std::vector<FoundFile> FoundFiles(const player::RecoveryScan& scan,
                                  const player::DirectoryTable* live = nullptr);

// The name a partial chain is written under: "-partial" before the extension.
std::string PartialName(const std::string& name);

// One line per file: number, state, bytes, blocks, type and name; or a line that nothing
// was found.
std::string RecoveryText(const RecoveryReport& report);

// One JSON object with the scan's figures and the files.
std::string RecoveryJson(const RecoveryReport& report);

}  // namespace mpman::host
