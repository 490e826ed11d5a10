/*
 * Runs do_feed_mpman against a simulated player whose flash is an image file in a temporary folder
 * of the test's own. A test seeds the image, writes the INI that names it, makes the call through
 * Feed and then reads the image back. During the call the port factory wraps the simulator in a
 * port that logs commands and hands violations and unclosed ports to the fixture, which checks
 * them in TearDown. Seeding and reading back bind the library straight to the simulator, so their
 * traffic stays out of that log.
 */
#include "tests/entry/entry_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "entry/call_context.h"
#include "entry/do_feed_mpman.h"
#include "entry/process_state.h"
#include "sim/sim_player.h"
#include "transfer/file_transfer.h"
#include "ui/progress_window.h"

namespace mpman::test {
namespace {

constexpr int kSectors = 16;
constexpr int kSectorBytes = 528;
// 16 * 528 = 8448 raw bytes a block; file data takes 512 bytes of each sector, 8192 a block.
constexpr int kBlockBytes = kSectors * kSectorBytes;

// Watches the control register for latched command bytes (control 0x0C -> 0x04 with the
// byte on the data lines) and logs each command by its operation and block.
class SniffingPort final : public ForwardingPortIo {
 public:
  // The base takes its reference before the move empties the parameter; the player keeps its
  // address, so the reference holds. The destructor writes to ports, which must therefore outlive
  // this object.
  SniffingPort(std::unique_ptr<sim::SimPlayer> player, SimPorts& ports)
      : ForwardingPortIo(*player), player_(std::move(player)), ports_(ports) {}
  ~SniffingPort() override {
    for (const std::string& v : player_->violations()) ports_.violations.push_back(v);
    // The call is over when its port goes; Release should have given the port back.
    if (open_) ++ports_.leftOpen;
  }

  int Open(int base) override {
    base_ = base;
    open_ = ForwardingPortIo::Open(base) != 0;
    return open_ ? 1 : 0;
  }
  void Close() override {
    open_ = false;
    ForwardingPortIo::Close();
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    if (port == base_) data_ = value;
    if (port == base_ + 2) {
      // Logged before the write is forwarded, so the command is on record before the player acts
      // on it.
      if (control_ == 0x0C && value == 0x04) Byte(data_);
      control_ = value;
    }
    ForwardingPortIo::Out(port, value);
  }

 private:
  // Gathers 0x05, the operation, its parameters and one closing byte, and logs the command when
  // the last arrives. 05 4A 01 02 and a closing byte give operation 0x4A on block 1 * 256 + 2 =
  // 258. Among the parameters 0x05 is plain data, so block 5 does not start a new header.
  void Byte(std::uint8_t value) {
    if (value == 0x05 && header_.empty()) {
      header_.push_back(value);
      return;
    }
    if (header_.empty()) return;  // a framed byte outside a command (the format's go)
    header_.push_back(value);
    const std::uint8_t op = header_[1];
    if (op == 0x05) {  // a new header right after an unfinished one
      header_.assign(1, 0x05);
      return;
    }
    // The first two parameters are the block, high byte first. The third of 0x45 is counted but
    // not logged; 0x43 and 0x63 have none and are logged with block -1.
    const std::size_t params = op == 0x45 ? 3 : (op == 0x43 || op == 0x63) ? 0 : 2;
    if (header_.size() < 2 + params + 1) return;
    const int block = params >= 2 ? header_[2] * 256 + header_[3] : -1;
    ports_.commands.push_back(WireCommand{op, block});
    header_.clear();
  }

  std::unique_ptr<sim::SimPlayer> player_;
  SimPorts& ports_;
  int base_ = -1;
  bool open_ = false;
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0;
  std::vector<std::uint8_t> header_;
};

// A record of the library, bound to a player on the image, for seeding and reading back.
struct ImageSession {
  explicit ImageSession(const std::string& image, Clock* clock) {
    sim::SimOptions options;
    options.image = image;
    std::string error;
    player = sim::SimPlayer::Create(options, &error);
    EXPECT_NE(player, nullptr) << error;
    device.reset(new MPManDevice());
    device->Attach(player.get(), clock);
    EXPECT_EQ(device->Setup(888), 1);
    device->SetGeometry(0);
    EXPECT_EQ(device->RxDirectory(), 1) << device->GetErrorText();
  }
  ~ImageSession() {
    // Release comes first so that violations it causes are still caught by the check below.
    device->Release();
    EXPECT_TRUE(player->violations().empty()) << player->violations()[0];
  }
  // Declared before device, so destroyed after it: the device was attached to this player by raw
  // pointer.
  std::unique_ptr<sim::SimPlayer> player;
  std::unique_ptr<MPManDevice> device;
};

}  // namespace

// Picks the port by the device text's prefix. "refuses:busy" gives a port that fails to open with
// the problem "busy", and a bare "refuses:" one that fails with no problem text. Other text
// without "sim:" gives null. The request is recorded in each case.
std::unique_ptr<PortIo> SimPorts::OpenPort(const char* device, int base) {
  devices.push_back(device);
  bases.push_back(base);
  if (std::strncmp(device, "refuses:", 8) == 0) {
    class Refusing final : public PortIo {
     public:
      explicit Refusing(std::string problem) : problem_(std::move(problem)) {}
      int Open(int) override { return 0; }
      const char* OpenProblem() const override {
        return problem_.empty() ? nullptr : problem_.c_str();
      }
      std::uint8_t In(std::uint16_t) override { return 0xFF; }
      void Out(std::uint16_t, std::uint8_t) override {}

     private:
      std::string problem_;
    };
    return std::make_unique<Refusing>(device + 8);
  }
  if (std::strncmp(device, "sim:", 4) != 0) return nullptr;
  sim::SimOptions options;
  std::string error;
  if (!sim::ParseSimOptions(device, &options, &error)) {
    // Recorded as a test failure too, so that a mistyped option is not taken for a port that
    // merely failed to open.
    ADD_FAILURE() << error;
    return nullptr;
  }
  std::unique_ptr<sim::SimPlayer> player = sim::SimPlayer::Create(options, &error);
  if (player == nullptr) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  player->SetClock(clock_);
  return std::make_unique<SniffingPort>(std::move(player), *this);
}

// Blocks in the order sent; a block written twice is listed twice.
std::vector<int> SimPorts::WrittenBlocks() const {
  std::vector<int> blocks;
  for (const WireCommand& c : commands) {
    if (c.op == 0x4A) blocks.push_back(c.block);
  }
  return blocks;
}

int SimPorts::Count(std::uint8_t op) const {
  int n = 0;
  for (const WireCommand& c : commands) n += c.op == op ? 1 : 0;
  return n;
}

std::vector<std::string> StoredPlayer::Names() const {
  std::vector<std::string> names;
  for (const StoredEntry& e : entries) names.push_back(e.name);
  return names;
}

void EntryTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::random_device random;
  dir_ = std::filesystem::temp_directory_path() /
         ("mpman_entry_" + std::string(info->name()) + "_" + std::to_string(random()));
  std::filesystem::create_directories(dir_);
  settings_ = std::make_unique<IniFileSettings>(Path("VORNEX.INI"));
  // The flag is process-wide, so a cancel in an earlier test would otherwise carry over.
  cancelRequested = 0;
}

void EntryTest::TearDown() {
  // The installed services point at the fixture's members and at the test's ui, so they are
  // dropped before those pointers go stale.
  InstallHostServices({});
  EXPECT_TRUE(ports_.violations.empty()) << ports_.violations[0];
  EXPECT_EQ(ports_.leftOpen, 0) << "a call returned without releasing its record";
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// Replaces the whole file. A key with an empty value is left out, so UsePlayer without a folder
// leaves RIOSPath unset.
void EntryTest::WriteIni(const std::map<std::string, std::string>& keys) {
  std::ofstream ini(Path("VORNEX.INI"), std::ios::binary);
  ini << "[Vornex]\r\n";
  for (const auto& [key, value] : keys) {
    if (!value.empty()) ini << key << "=" << value << "\r\n";
  }
}

// The options follow the image path directly and bring their own leading comma, as in ",wfault=1";
// CreatePlayer adds the comma itself.
void EntryTest::UsePlayer(const std::string& options, const std::string& folder) {
  WriteIni({{"RIOdevice", "sim:" + image() + options}, {"RIOSPath", folder}});
}

void EntryTest::CreatePlayer(const std::string& options) {
  sim::SimOptions parsed;
  std::string error;
  ASSERT_TRUE(sim::ParseSimOptions(image() + "," + options, &parsed, &error)) << error;
  ASSERT_NE(sim::SimPlayer::Create(parsed, &error), nullptr) << error;
}

void EntryTest::SeedFiles(const std::vector<std::string>& paths) {
  ImageSession session(image(), &clock_);
  for (const std::string& path : paths) {
    ASSERT_EQ(TxFile(*session.device, path.c_str(), nullptr), 1) << session.device->GetErrorText();
  }
  // One directory write after all the files puts their entries on the player, where a later
  // session finds them.
  ASSERT_EQ(session.device->TxDirectory(), 1);
}

// Builds entries and block chains without sending file data, so large files cost only a directory
// write.
void EntryTest::SeedChains(const std::vector<std::pair<std::string, int>>& entries) {
  ImageSession session(image(), &clock_);
  MPManDevice& d = *session.device;
  for (const auto& [name, blocks] : entries) {
    DirEntry& entry = d.entries[d.entryCount];
    entry = DirEntry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
    // Sizes differ by row: 128 blocks give 1048476 in the first entry and 1048473 in the fourth.
    entry.size = blocks * 8192 - 100 - d.entryCount;
    entry.blockCount = blocks;
    entry.lastBlockBytes = entry.size % 8192;
    // 0 means no block yet, which works because FindFreeBlock returns 0 for failure, never for a
    // usable block.
    std::int32_t previous = 0;
    for (int i = 0; i < blocks; ++i) {
      std::int32_t block = d.FindFreeBlock();
      ASSERT_NE(block, 0);
      d.SetBlockState(block, 'e');
      if (previous == 0) {
        entry.firstBlock = block;
      } else {
        d.blockLinks[previous] = static_cast<std::uint16_t>(block);
      }
      previous = block;
    }
    ++d.entryCount;
  }
  ASSERT_EQ(d.TxDirectory(), 1);
}

void EntryTest::CorruptDirectory() {
  sim::SimOptions options;
  options.image = image();
  std::string error;
  auto player = sim::SimPlayer::Create(options, &error);
  ASSERT_NE(player, nullptr) << error;
  // Words are stored high byte first, so word 2 is bytes 4 and 5.
  std::uint8_t* words = player->SectorData(2, 0);
  words[4] = 0x20;  // word 2, the first data block: 0x2000 is beyond any medium
  words[5] = 0x00;
  ASSERT_TRUE(player->Save(&error)) << error;
}

// Opens a new session, so the result is what the image holds and not what the call left in memory.
StoredPlayer EntryTest::ReadPlayer() {
  StoredPlayer stored;
  ImageSession session(image(), &clock_);
  const MPManDevice& d = *session.device;
  stored.totalBlocks = d.totalBlocks;
  stored.usedBlocks = d.usedBlocks;
  stored.freeBlocks = d.freeBlocks;
  for (int i = 0; i < d.entryCount; ++i) {
    const DirEntry& e = d.entries[i];
    StoredEntry entry{e.name, e.size, e.isMp3 != 0, {}};
    // The file data along the chain, straight from the flash.
    std::int32_t block = e.firstBlock;
    for (int k = 0; k < e.blockCount && block != 0; ++k) {
      for (int s = 0; s < kSectors; ++s) {
        entry.data.append(reinterpret_cast<const char*>(session.player->SectorData(block, s)), 512);
      }
      block = d.blockLinks[block];
    }
    // Cuts the unused tail of the last block: 9000 bytes in two blocks are read as 16384. A chain
    // that ends early is padded with zeros to the same size.
    entry.data.resize(static_cast<std::size_t>(e.size));
    stored.entries.push_back(entry);
  }
  return stored;
}

// Raw bytes of block 0 and of blocks 2 to 129, spare bytes included; block 1 is left out.
std::string EntryTest::DirectoryBytes() const {
  std::string all = ReadPcFile(image());
  std::string bytes = all.substr(0, kBlockBytes);
  bytes += all.substr(2 * kBlockBytes, 128 * kBlockBytes);
  return bytes;
}

// The same seed gives the same bytes, and different seeds tell files of one name apart. Folders in
// the name are created.
std::string EntryTest::WritePcFile(const std::string& name, std::size_t size, int seed) {
  std::string path = Path(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string bytes(size, '\0');
  std::mt19937 random(static_cast<unsigned>(seed));
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A missing file reads as an empty string, so absence has to be tested separately.
std::string EntryTest::ReadPcFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The records carry the paths; the host list shows items, or the paths themselves when items is
// empty.
int EntryTest::Upload(RecordingUi& ui, const std::vector<std::string>& paths,
                      std::vector<std::string> items, std::int32_t mode) {
  std::vector<HostFileRecord> records(paths.size());
  for (std::size_t j = 0; j < paths.size(); ++j) {
    std::snprintf(records[j].path, sizeof records[j].path, "%s", paths[j].c_str());
  }
  ui.SetHostList(items.empty() ? paths : std::move(items));
  return Feed(ui, records.data(), mode);
}

// Services are installed anew for each call, while ports_ keeps adding to one log through the
// whole test.
int EntryTest::Feed(RecordingUi& ui, const void* records, std::int32_t mode) {
  InstallHostServices(HostServices{&ui, &clock_, settings_.get(), &ports_});
  return do_feed_mpman(ui.host(), 0, records, mode);
}

}  // namespace mpman::test
