// Helpers of the simulator's tests: players from option strings, image paths in the test's
// temporary folder, random bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/sim_player.h"
#include "tests/support/image_file.h"

namespace mpman::test {

// A player from "IMAGE,options" or from options; fails the test when it cannot be made.
inline std::unique_ptr<sim::SimPlayer> MakeSim(const sim::SimOptions& options) {
  std::string error;
  std::unique_ptr<sim::SimPlayer> player = sim::SimPlayer::Create(options, &error);
  EXPECT_NE(player, nullptr) << error;
  return player;
}
inline std::unique_ptr<sim::SimPlayer> MakeSim(const std::string& text) {
  sim::SimOptions options;
  std::string error;
  EXPECT_TRUE(sim::ParseSimOptions(text, &options, &error)) << error;
  return MakeSim(options);
}

// A path for an image file of this test, removed (with its temporary twin) on construction
// and destruction.
class TempImage {
 public:
  explicit TempImage(const std::string& tag = "") {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + tag;
    for (char& ch : name) {
      if (ch == '/') ch = '_';
    }
    // The process id keeps apart the runs of several checkouts that share the machine.
    path_ = testing::TempDir() + "mpman_sim_" + std::to_string(getpid()) + "_" + name + ".img";
    Remove();
  }
  ~TempImage() { Remove(); }
  const std::string& path() const { return path_; }
  std::vector<std::uint8_t> Bytes() const { return ReadFileBytes(path_); }
  bool Exists() const { return std::ifstream(path_).good(); }
  bool TemporaryExists() const { return std::ifstream(path_ + ".tmp").good(); }
  void Remove() const {
    std::remove(path_.c_str());
    std::remove((path_ + ".tmp").c_str());
  }

 private:
  std::string path_;
};

inline std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 engine(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(engine());
  return bytes;
}

// The whole flash of a player: its sectors are contiguous from block 0, sector 0.
inline std::vector<std::uint8_t> FlashBytes(sim::SimPlayer& player) {
  const std::uint8_t* first = player.SectorData(0, 0);
  const std::size_t size =
      static_cast<std::size_t>(player.blockCount()) * player.sectorsPerBlock() * 528;
  return std::vector<std::uint8_t>(first, first + size);
}

// The 528 * sectorsPerBlock bytes of one block, data and spare of each sector in turn.
inline std::vector<std::uint8_t> BlockBytes(sim::SimPlayer& player, int block) {
  const std::uint8_t* first = player.SectorData(block, 0);
  return std::vector<std::uint8_t>(first, first + player.sectorsPerBlock() * 528);
}

}  // namespace mpman::test
