// The fixture of the tests that run the built mpman: a folder of its own with a simulated
// player in it, player.img.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/program_support.h"

namespace mpman::cli::test {

inline constexpr int kSectorBytes = 528;
inline constexpr int kSectorsPerBlock = 16;
// Block 0 (the map) and the header and info blocks of all 64 entries: the stored directory.
inline constexpr int kDirectoryBlocks = 2 + 2 * 64;

// What ls shows for a fresh player (Ls(): stdout, then stderr): the dialog's figures, then
// the room that is really left (blocks 130 and up, less one byte, as a file takes its
// size / 8192 + 1 blocks).
inline constexpr const char kFreshFigures[] = "Avail.: 32 MB\nUsed: 0 MB\nRemain.: 31 MB\n";
inline constexpr const char kFreshListing[] =
    "Avail.: 32 MB\nUsed: 0 MB\nRemain.: 31 MB\n"
    "mpman: 0 files; room for one more file of up to 32,489,471 bytes (32.5 MB)\n";

class MpmanProgram : public testing::Test {
 protected:
  Outcome Mpman(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    return test::Run({folder_.path(), std::move(env), ""}, args);
  }
  // mpman --port sim:player.img ARGS...
  Outcome OnPlayer(std::vector<std::string> args, const std::string& simOptions = "") {
    args.insert(args.begin(), {"--port", "sim:player.img" + simOptions});
    return Mpman(args);
  }
  // What ls shows a user: the figures and rows on stdout, then its notes on stderr (the room
  // left, warnings).
  std::string Ls(const std::string& simOptions = "") {
    const Outcome ls = OnPlayer({"ls"}, simOptions);
    return ls.out + ls.err;
  }
  std::string Path(const std::string& name) const { return folder_ / name; }
  void Write(const std::string& name, const std::string& bytes) { WriteFile(Path(name), bytes); }
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
  std::string StoredDirectory() const {
    return ReadFile(Path("player.img"), kDirectoryBlocks * kSectorsPerBlock * kSectorBytes);
  }

  TempFolder folder_;
};

#define EXPECT_DONE(outcome) \
  EXPECT_EQ((outcome).status, 0) << "stdout:\n" << (outcome).out << "stderr:\n" << (outcome).err

}  // namespace mpman::cli::test
