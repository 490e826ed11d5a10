// A device record wired to the player simulator, and a reader for the saved image file, so
// that tests check what reached the player's flash, not what the code meant to send.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_player.h"
#include "tests/device/directory_fixture.h"
#include "tests/support/image_file.h"
#include "tests/support/test_clock.h"

namespace mpman::test {

class SimRig {
 public:
  // blocks: size of a fresh image; large: the large geometry; file: keep an image file;
  // powerCutAfter: register accesses after which the player is dead (-1: never).
  explicit SimRig(int blocks = 4096, bool large = false, bool file = true,
                  long powerCutAfter = -1) {
    sim::SimOptions options;
    options.blocks = blocks;
    options.powerCutAfter = powerCutAfter;
    options.large = large;
    options.spareWord = 0xBEEF;
    if (file) {
      const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
      std::string name = std::string(info->test_suite_name()) + "_" + info->name();
      for (char& ch : name) {
        if (ch == '/') ch = '_';
      }
      // The process id keeps apart the runs of several build folders on one machine.
      path_ = testing::TempDir() + "mpman_fs_" + name + "_" + std::to_string(getpid()) + ".img";
      std::remove(path_.c_str());
      options.image = path_;
    }
    std::string error;
    sim_ = sim::SimPlayer::Create(options, &error);
    EXPECT_TRUE(sim_ != nullptr) << error;
    dev_ = NewDevice(large ? 1 : 0);
    dev_->Attach(sim_.get(), &clock_);
    EXPECT_EQ(dev_->Setup(0x378), 1);
  }
  ~SimRig() {
    if (!path_.empty()) std::remove(path_.c_str());
  }

  MPManDevice& dev() { return *dev_; }
  sim::SimPlayer& sim() { return *sim_; }

  // Saves the simulator's flash and reads the file back.
  ImageFile Image() {
    std::string error;
    EXPECT_TRUE(sim_->Save(&error)) << error;
    return ImageFile(ReadFileBytes(path_), sim_->sectorsPerBlock());
  }

  // Fills a sector of the simulator's flash directly, as another program might have left it.
  void Poke(int block, int sector, int offset, const std::vector<std::uint8_t>& bytes) {
    std::uint8_t* data = sim_->SectorData(block, sector);
    for (std::size_t i = 0; i < bytes.size(); ++i) data[offset + i] = bytes[i];
  }
  void PokeSpare(int block, int sector, const std::vector<std::uint8_t>& bytes) {
    std::uint8_t* spare = sim_->SectorSpare(block, sector);
    for (std::size_t i = 0; i < bytes.size(); ++i) spare[i] = bytes[i];
  }
  void FillBlock(int block, std::uint8_t value) {
    for (int s = 0; s < sim_->sectorsPerBlock(); ++s) {
      std::memset(sim_->SectorData(block, s), value, kSectorDataBytes);
      std::memset(sim_->SectorSpare(block, s), value, kSectorSpareBytes);
    }
  }

  void ExpectNoViolations() {
    for (const std::string& v : sim_->violations()) ADD_FAILURE() << "protocol violation: " << v;
  }

 private:
  TestClock clock_;
  std::string path_;
  std::unique_ptr<sim::SimPlayer> sim_;
  std::unique_ptr<MPManDevice> dev_;
};

// Big-endian words of a list, as the player stores header blocks.
inline std::vector<std::uint8_t> Words(const std::vector<int>& values) {
  std::vector<std::uint8_t> bytes;
  for (int v : values) {
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  return bytes;
}

}  // namespace mpman::test
