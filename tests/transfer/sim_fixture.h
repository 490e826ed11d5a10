// A device record on the player simulator, with the recording UI behind the progress window's
// logic, the test clock and a temporary folder for PC files. The image file is read back from
// disk to check what a transfer left on the player.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "device/mpman_device.h"
#include "sim/sim_player.h"
#include "tests/support/image_file.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_clock.h"
#include "ui/progress_window.h"

namespace mpman::test {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Bytes that differ from block to block and from the 0x00 padding and 0xFF of erased flash.
inline Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

inline Bytes ReadFile(const fs::path& path) {
  return ReadFileBytes(path.string());
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// File descriptors this process holds open (Linux); a transfer must give back what it took.
inline int OpenDescriptors() {
  std::error_code error;
  int count = 0;
  for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

// The directory part of a record, bytes and padding alike, to show that a refusal changed
// nothing.
class DirectoryCopy {
 public:
  explicit DirectoryCopy(const MPManDevice& device)
      : copy_(new std::uint8_t[sizeof(DeviceDirectory)]) {
    std::memcpy(copy_.get(), &device.GetDirectory(), sizeof(DeviceDirectory));
  }
  bool Same(const MPManDevice& device) const {
    return std::memcmp(copy_.get(), &device.GetDirectory(), sizeof(DeviceDirectory)) == 0;
  }

 private:
  std::unique_ptr<std::uint8_t[]> copy_;
};

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              ("mpman_xfer_" + std::string(info->name()) + "_" + std::to_string(random()));
    fs::create_directories(folder_);
    cancelRequested = 0;
    window_ = ui_.CreateProgressWindow(ui_.host());
  }
  void TearDown() override {
    if (device_) device_->Release();
    player_.reset();
    cancelRequested = 0;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path image() const { return folder_ / "player.img"; }

  // A player (fresh, or the image left by an earlier one) and a record that has read its
  // directory.
  // fresh: start from a newly formatted image; otherwise load the one left behind.
  void StartPlayer(sim::SimOptions options = {}, bool fresh = true) {
    if (device_) device_->Release();
    device_.reset();
    player_.reset();
    if (fresh) fs::remove(image());
    options.image = image().string();
    std::string error;
    player_ = sim::SimPlayer::Create(options, &error);
    ASSERT_NE(player_, nullptr) << error;
    player_->SetClock(&clock_);
    large_ = options.large;
    device_ = std::make_unique<MPManDevice>();
    device_->Attach(player_.get(), &clock_, &progress_);
    device_->Reset();
    ASSERT_EQ(device_->Setup(0x378), 1);
    device_->SetGeometry(large_ ? 1 : 0);
    device_->rowFaultsOnly = rowFaultsOnly_;
    ASSERT_EQ(device_->RxDirectory(), 1) << device_->GetErrorText();
  }
  void StartPlayer(int blocks, bool large = false) {
    sim::SimOptions options;
    options.blocks = blocks;
    options.large = large;
    StartPlayer(options);
  }

  // Saves the player's flash and reads the image file back.
  ImageFile SavedImage() {
    std::string error;
    EXPECT_TRUE(player_->Save(&error)) << error;
    return ImageFile(ReadFile(image()), large_ ? 32 : 16);
  }

  fs::path PcFile(const std::string& name, const Bytes& bytes) {
    fs::path path = folder_ / name;
    WriteFile(path, bytes);
    return path;
  }

  std::string Folder() const { return folder_.string() + "/"; }

  MPManDevice& dev() { return *device_; }

  // What the reads make of a list word past the table (MPManDevice::rowFaultsOnly).
  int rowFaultsOnly_ = 0;
  TestClock clock_{1};
  RecordingUi ui_;
  WindowProgress progress_{ui_, clock_};
  WindowRef window_ = nullptr;
  fs::path folder_;
  std::unique_ptr<sim::SimPlayer> player_;
  std::unique_ptr<MPManDevice> device_;
  bool large_ = false;
};

// Keeps the process's current folder for the length of a test that uses relative paths.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~CurrentFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

}  // namespace mpman::test
