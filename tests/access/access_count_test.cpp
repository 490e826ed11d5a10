// Register accesses of every link operation and of whole jobs, counted at the port of a
// player simulator that answers every handshake at its first status read, against the counts
// the protocol mandates (bench/mandated_accesses.h derives them from the framing rules). An
// access more or less anywhere in the link, the directory code, the transfers or the modes
// fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/mandated_accesses.h"
#include "device/mpman_device.h"
#include "entry/call_context.h"
#include "entry/do_feed_mpman.h"
#include "entry/host_services.h"
#include "link/link_operations.h"
#include "sim/sim_player.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_clock.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"

namespace mpman::test {
namespace {

namespace fs = std::filesystem;
using mandated::Count;

// Counts every access on its way to the player.
class CountingPort final : public ForwardingPortIo {
 public:
  CountingPort(PortIo& target, Count* accesses) : ForwardingPortIo(target), accesses_(accesses) {}
  std::uint8_t In(std::uint16_t port) override {
    ++*accesses_;
    return ForwardingPortIo::In(port);
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    ++*accesses_;
    ForwardingPortIo::Out(port, value);
  }

 private:
  Count* accesses_;
};

// Every call of the entry point reaches the same simulated player through a counting port.
class CountingPorts final : public PortProvider {
 public:
  CountingPorts(PortIo& player, Count* accesses) : player_(player), accesses_(accesses) {}
  std::unique_ptr<PortIo> OpenPort(const char*, int) override {
    return std::make_unique<CountingPort>(player_, accesses_);
  }

 private:
  PortIo& player_;
  Count* accesses_;
};

std::unique_ptr<sim::SimPlayer> NewPlayer(bool large, int blocks = 4096) {
  sim::SimOptions options;  // no image file: the flash lives in memory only
  options.blocks = blocks;
  options.large = large;
  std::string error;
  auto player = sim::SimPlayer::Create(options, &error);
  EXPECT_NE(player, nullptr) << error;
  return player;
}

void ExpectNoViolations(const sim::SimPlayer& player) {
  EXPECT_EQ(player.violationCount(), 0u);
  for (const std::string& v : player.violations()) ADD_FAILURE() << "protocol violation: " << v;
}

// --- Link operations -------------------------------------------------------------------------

struct LinkCase {
  const char* name;
  bool large;
  Count mandated;
  std::function<int(MPManDevice&, unsigned block)> run;
};

TEST(AccessCount, EachLinkOperationMakesExactlyTheAccessesTheProtocolMandates) {
  static std::uint8_t data[kMaxBlockBytes];
  static std::uint8_t spare[kMaxSpareBytes];
  const int s16 = mandated::kStandardSectors;
  const int s32 = mandated::kLargeSectors;
  const std::vector<LinkCase> cases = {
      {"TxBlock standard, sector 0's spare", false, mandated::TxBlock(s16),
       [](MPManDevice& d, unsigned b) { return d.LinkResult(TxBlock(d.link, data, spare, 0, b)); }},
      {"TxBlock large, every spare", true, mandated::TxBlock(s32),
       [](MPManDevice& d, unsigned b) { return d.LinkResult(TxBlock(d.link, data, spare, 1, b)); }},
      {"RxBlock standard, no spare", false, mandated::RxBlock(s16),
       [](MPManDevice& d, unsigned b) {
         return d.LinkResult(RxBlock(d.link, data, nullptr, 0, b));
       }},
      {"RxBlock large, every spare", true, mandated::RxBlock(s32),
       [](MPManDevice& d, unsigned b) { return d.LinkResult(RxBlock(d.link, data, spare, 1, b)); }},
      {"RxSector", false, mandated::RxSector(),
       [](MPManDevice& d, unsigned b) {
         return d.LinkResult(RxSector(d.link, data, spare, b, 7));
       }},
      {"FindDevice", true, mandated::FindDevice(),
       [](MPManDevice& d, unsigned) { return d.LinkResult(FindDevice(d.link)); }},
      {"FormatMedia standard", false, mandated::FormatMedia(),
       [](MPManDevice& d, unsigned) { return d.Format(nullptr); }},
      {"FormatMedia large", true, mandated::FormatMedia(),
       [](MPManDevice& d, unsigned) { return d.Format(nullptr); }},
  };
  for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = NewPlayer(c.large, 300);
    Count accesses = 0;
    CountingPort port(*player, &accesses);
    TestClock clock;
    MPManDevice device{};
    device.Attach(&port, &clock);
    device.Reset();
    ASSERT_EQ(device.Setup(0x378), 1);
    device.SetGeometry(c.large ? 1 : 0);
    const unsigned block = static_cast<unsigned>(device.link.blockOffset + 200);
    EXPECT_EQ(c.run(device, block), 1) << device.GetErrorText();
    EXPECT_EQ(accesses, c.mandated);
    ExpectNoViolations(*player);
  }
}

// --- Directory reading -------------------------------------------------------------------------

// Entries whose chains of the given lengths are only named in the directory (their data
// blocks are never written), written to the player with TxDirectory; names of the given
// lengths.
void SeedDirectory(MPManDevice& d, const std::vector<mandated::StoredEntry>& stored) {
  for (const mandated::StoredEntry& e : stored) {
    const Count blocks = e.dataBlocks;
    DirEntry& entry = d.entries[d.entryCount];
    entry = DirEntry{};
    for (Count i = 0; i < e.nameBytes; ++i) entry.name[i] = static_cast<char>('a' + i % 26);
    entry.size = static_cast<std::int32_t>(blocks * d.link.blockSize - 1);
    entry.blockCount = static_cast<std::int32_t>(blocks);
    entry.lastBlockBytes = entry.size % d.link.blockSize;
    entry.isMp3 = 1;
    std::int32_t previous = 0;
    for (Count i = 0; i < blocks; ++i) {
      const std::int32_t block = d.FindFreeBlock();
      ASSERT_NE(block, 0);
      d.SetBlockState(block, 'm');
      if (previous == 0) {
        entry.firstBlock = block;
      } else {
        d.blockLinks[previous] = static_cast<std::uint16_t>(block);
      }
      previous = block;
    }
    ++d.entryCount;
  }
  ASSERT_EQ(d.TxDirectory(), 1) << d.GetErrorText();
}

struct DirectoryCase {
  const char* name;
  bool large;
  std::vector<mandated::StoredEntry> entries;
};

TEST(AccessCount, DirectoryReadReadsSectorsOnlyUpToTheListsAndTheNamesEnd) {
  const std::vector<mandated::StoredEntry> sixtyFour(64, {1, 11});
  const std::vector<DirectoryCase> cases = {
      {"no entries", false, {}},
      {"one entry of one block", false, {{1, 9}}},
      {"64 entries", false, sixtyFour},
      // The end word of a list of 253 data blocks is the last word of sector 0; one more
      // block moves it into sector 1.
      {"253 and 254 data blocks", false, {{253, 9}, {254, 9}}},
      {"large geometry, 509 and 510 data blocks", true, {{509, 9}, {510, 9}}},
      // Sector 1 carries name bytes 0 to 11, each later sector 16 more; a name of 235 bytes
      // ends in sector 15.
      {"names of 0, 11, 12, 27, 28 and 235 bytes",
       false,
       {{1, 0}, {1, 11}, {1, 12}, {1, 27}, {1, 28}, {1, 235}}},
      {"large geometry, a name of 235 bytes", true, {{1, 235}}},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = NewPlayer(c.large);
    Count accesses = 0;
    CountingPort port(*player, &accesses);
    TestClock clock;
    auto device = std::make_unique<MPManDevice>();
    device->Attach(&port, &clock);
    device->Reset();
    ASSERT_EQ(device->Setup(0x378), 1);
    device->SetGeometry(c.large ? 1 : 0);
    ASSERT_EQ(device->RxDirectory(), 1);
    SeedDirectory(*device, c.entries);

    accesses = 0;
    ASSERT_EQ(device->RxDirectory(), 1) << device->GetErrorText();
    ASSERT_EQ(device->entryCount, static_cast<std::int32_t>(c.entries.size()));
    const int sectors = c.large ? mandated::kLargeSectors : mandated::kStandardSectors;
    EXPECT_EQ(accesses, mandated::RxDirectory(c.entries, sectors));
    ExpectNoViolations(*player);
  }
}

// --- Whole jobs through the entry point ------------------------------------------------------

class AccessCountJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("mpman_access_" + std::to_string(random()));
    fs::create_directories(folder_);
    // The download folder setting is empty, so downloads land in the current folder.
    saved_folder_ = fs::current_path();
    fs::current_path(folder_);
    player_ = NewPlayer(false);
    ports_ = std::make_unique<CountingPorts>(*player_, &accesses_);
    cancelRequested = 0;
  }
  void TearDown() override {
    InstallHostServices({});
    fs::current_path(saved_folder_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string PcFile(const std::string& name, std::size_t size) {
    const fs::path path = folder_ / "pc" / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 13 + size));
    return path.string();
  }

  // One call of the entry point; returns the accesses it made.
  Count Call(RecordingUi& ui, std::int32_t mode, const std::vector<HostFileRecord>& records = {}) {
    accesses_ = 0;
    InstallHostServices(HostServices{&ui, &clock_, nullptr, ports_.get()});
    EXPECT_EQ(do_feed_mpman(ui.host(), 0, records.data(), mode), 1);
    EXPECT_TRUE(ui.messages().empty()) << ui.messages()[0].text;
    ExpectNoViolations(*player_);
    return accesses_;
  }
  Count Upload(const std::string& path) {
    RecordingUi ui;
    ui.SetHostList({path});
    HostFileRecord record{};
    std::snprintf(record.path, sizeof record.path, "%s", path.c_str());
    return Call(ui, 0, {record});
  }
  // The contents dialog's command on row.
  Count OnRow(int row, int command) {
    RecordingUi ui;
    ui.ScriptContents({RecordingUi::Select({row}), RecordingUi::Command(command),
                       RecordingUi::Command(ids::kOk)});
    return Call(ui, 1);
  }

  fs::path folder_;
  fs::path saved_folder_;
  Count accesses_ = 0;
  TestClock clock_{1, 0};
  std::unique_ptr<sim::SimPlayer> player_;
  std::unique_ptr<CountingPorts> ports_;
};

TEST_F(AccessCountJobs, UploadDownloadDeleteAndInitializeMakeOnlyMandatedAccesses) {
  // 20000 bytes: 3 data blocks; 16384 bytes, a multiple of the block size: 2 full blocks and
  // the empty one the upload adds, of which the download reads only the 2.
  const std::string a = PcFile("a.mp3", 20000);
  const std::string b = PcFile("b.dat", 16384);

  // Both names end in the info block's sector 1.
  const mandated::StoredEntry storedA{3, 5}, storedB{3, 5};
  EXPECT_EQ(Upload(a), mandated::UploadJob({}, 20000));
  EXPECT_EQ(Upload(b), mandated::UploadJob({storedA}, 16384));
  EXPECT_EQ(OnRow(1, ids::kDownload), mandated::DownloadJob({storedA, storedB}, 16384));
  EXPECT_EQ(fs::file_size(folder_ / "b.dat"), 16384u);
  EXPECT_EQ(OnRow(0, ids::kDelete), mandated::DeleteJob({storedA, storedB}, 0));
  {
    RecordingUi ui;
    EXPECT_EQ(Call(ui, 2), mandated::InitializeJob({storedB}));
  }
}

}  // namespace
}  // namespace mpman::test
