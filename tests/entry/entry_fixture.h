// The end-to-end set-up of the entry tests: do_feed_mpman runs against the player simulator,
// reached through the "RIOdevice" setting of a real settings file, with the recording user
// interface and the test clock. The player's state is read back from its image file after
// each call, so it persists across calls exactly as a real player would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/mpman_device.h"
#include "entry/host_services.h"
#include "settings/ini_file_settings.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_clock.h"

namespace mpman::test {

// A command the PC sent to the player, as the wire carried it.
struct WireCommand {
  std::uint8_t op;  // 0x45 sector read, 0x47 block read, 0x4A block write, 0x43 format
  int block;        // the block named, or -1 for the format
};

// Opens "sim:PATH[,options]" as a SimPlayer timed by the test clock, behind a sniffer that
// logs the commands it carries. "refuses:TEXT" gives a backend whose Open fails, with TEXT as
// its problem (none when empty), as a missing driver DLL does. Any other device string (the
// real port) gives no backend.
class SimPorts final : public PortProvider {
 public:
  explicit SimPorts(Clock* clock) : clock_(clock) {}
  std::unique_ptr<PortIo> OpenPort(const char* device, int base) override;

  std::vector<std::string> devices;  // asked for, one per call
  std::vector<int> bases;
  std::vector<WireCommand> commands;  // of every port opened so far
  std::vector<std::string> violations;
  int leftOpen = 0;  // ports that went with their call still open: no Release

  // Blocks written with command 0x4A, in order.
  std::vector<int> WrittenBlocks() const;
  int Count(std::uint8_t op) const;

 private:
  Clock* clock_;
};

// One entry as the player stores it, with the file data its chain holds.
struct StoredEntry {
  std::string name;
  std::int32_t size = 0;
  bool isMp3 = false;
  std::string data;
};

struct StoredPlayer {
  std::int32_t totalBlocks = 0;
  std::int32_t usedBlocks = 0;
  std::int32_t freeBlocks = 0;
  std::vector<StoredEntry> entries;
  std::vector<std::string> Names() const;
};

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string image() const { return Path("player.img"); }

  // The settings file; keys with an empty value are left out.
  void WriteIni(const std::map<std::string, std::string>& keys);
  // The usual one: the simulator on image(), RIOSPath as given.
  void UsePlayer(const std::string& options = "", const std::string& folder = "");

  // A new image, formatted by the player ("blocks=...,bad=...").
  void CreatePlayer(const std::string& options);
  // Uploads the PC files with the library's own TxFile and writes the directory.
  void SeedFiles(const std::vector<std::string>& paths);
  // Entries whose chains of the given lengths hold no file data (only the directory is
  // written): name, block count. Size is blocks * 8192 - 100 - position.
  void SeedChains(const std::vector<std::pair<std::string, int>>& entries);
  // Makes the first entry's header block name block 0x2000, which no read accepts.
  void CorruptDirectory();

  StoredPlayer ReadPlayer();
  // Block 0 and the directory blocks 2..129, raw from the image file.
  std::string DirectoryBytes() const;

  // A PC file of size bytes whose contents tell it apart (by seed); returns its path.
  std::string WritePcFile(const std::string& name, std::size_t size, int seed);
  static std::string ReadPcFile(const std::string& path);

  // One call of do_feed_mpman with ui as the host's user interface, installed with the
  // fixture's clock, settings and ports as the host does it.
  int Feed(RecordingUi& ui, const void* records, std::int32_t mode);
  // Upload-mode call with these files, listed in the host list box under items (or under
  // their paths when items is empty).
  int Upload(RecordingUi& ui, const std::vector<std::string>& paths,
             std::vector<std::string> items = {}, std::int32_t mode = 0);

  std::filesystem::path dir_;
  TestClock clock_{1, 0};
  SimPorts ports_{&clock_};
  std::unique_ptr<IniFileSettings> settings_;
};

}  // namespace mpman::test
