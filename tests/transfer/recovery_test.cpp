// Files found again from their data blocks' records after a delete, a later upload over
// them, and a directory write cut by a power cut; read back byte for byte or not at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/errors.h"
#include "device/recovery_scan.h"
#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"
#include "transfer/recovered_file.h"

namespace mpman::test {
namespace {

struct StoredFile {
  std::string name;
  Bytes bytes;
};

class RecoveryTest : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    scan_ = std::make_unique<RecoveryScan>();
    fs::create_directories(folder_ / "pc");
  }

  // Uploads files onto the current player (without writing the directory).
  void Upload(const std::vector<StoredFile>& files) {
    for (const StoredFile& file : files) {
      fs::path path = folder_ / "pc" / file.name;
      WriteFile(path, file.bytes);
      ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();
    }
  }
  void Delete(const std::string& name) {
    ASSERT_EQ(dev().DeleteEntry(name.c_str()), 1) << dev().GetErrorText();
    ASSERT_EQ(dev().TxDirectory(), 1) << dev().GetErrorText();
  }
  // Reads the directory again through a new record, as a later run of mpman finds it.
  void Reopen() { StartPlayer(options_, false); }
  // The saved image on a new player and record that has not read the directory.
  void ReopenWithoutDirectory() {
    device_.reset();
    player_.reset();
    sim::SimOptions options = options_;
    options.image = image().string();
    std::string error;
    player_ = sim::SimPlayer::Create(options, &error);
    ASSERT_NE(player_, nullptr) << error;
    device_ = std::make_unique<MPManDevice>();
    device_->Attach(player_.get(), &clock_);
    device_->Reset();
    ASSERT_EQ(device_->Setup(0x378), 1);
    device_->SetGeometry(0);
  }

  void ScanPlayer(ScanScope scope) {
    ASSERT_EQ(scan_->Scan(dev(), scope, window_), 1) << dev().GetErrorText();
    ASSERT_EQ(scan_->cancelled, 0);
  }

  // The bytes RecoverChain writes for chain c; fails the test when it does not succeed.
  Bytes Recovered(int c) {
    fs::path path = folder_ / ("recovered" + std::to_string(c));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return {};
    int result = RecoverChain(dev(), *scan_, scan_->chains[c], file, window_);
    std::fclose(file);
    EXPECT_EQ(result, 1) << dev().GetErrorText();
    return ReadFile(path);
  }

  std::string NameOf(int c) const {
    const RecoveredName* name = scan_->NameOf(scan_->chains[c]);
    return name != nullptr ? name->name : "";
  }

  sim::SimOptions options_;
  std::unique_ptr<RecoveryScan> scan_;
};

const std::vector<StoredFile> kThreeFiles = {
    {"first.mp3", Pattern(20000, 1)},
    {"second.bin", Pattern(3 * 8192, 2)},  // a multiple of the block: one empty block more
    {"third.mp3", Pattern(9000, 3)},
};

TEST_F(RecoveryTest, FindsExactlyTheDeletedFileCompleteAndByteEqual) {
  // Deleting the last entry leaves its info block as it was, so its name is still known;
  // deleting an earlier one moves the later entries over its directory blocks. In both
  // geometries: the large one stores every block number plus 0x3000.
  struct Case {
    int deleted;
    bool named;
  };
  for (bool large : {false, true})
    for (Case c : {Case{2, true}, Case{1, false}, Case{0, false}}) {
      const StoredFile& gone = kThreeFiles[static_cast<std::size_t>(c.deleted)];
      SCOPED_TRACE(gone.name + (large ? ", large geometry" : ""));
      options_.blocks = 300;
      options_.large = large;
      StartPlayer(options_);
      Upload(kThreeFiles);
      ASSERT_EQ(dev().TxDirectory(), 1);
      Delete(gone.name);
      Reopen();
      ScanPlayer(ScanScope::kUnaccounted);

      ASSERT_EQ(scan_->chainCount, 1);
      const RecoveredChain& chain = scan_->chains[0];
      EXPECT_EQ(chain.complete, 1);
      EXPECT_EQ(chain.bytes, static_cast<std::int32_t>(gone.bytes.size()));
      EXPECT_EQ(chain.isMp3, gone.name.ends_with(".mp3") ? 1 : 0);
      EXPECT_EQ(chain.named, c.named ? 1 : 0);
      EXPECT_EQ(NameOf(0), c.named ? gone.name : "");
      EXPECT_EQ(Recovered(0), gone.bytes);
    }
}

TEST_F(RecoveryTest, AnImageWithoutDeletedFilesGivesNothing) {
  options_.blocks = 300;
  StartPlayer(options_);
  Upload(kThreeFiles);
  ASSERT_EQ(dev().TxDirectory(), 1);
  Reopen();
  ScanPlayer(ScanScope::kUnaccounted);
  EXPECT_EQ(scan_->chainCount, 0);
  // Every block but 0, 1, the three entries' directory blocks and their 3 + 4 + 2 data
  // blocks was read.
  EXPECT_EQ(scan_->scannedBlocks, 300 - 2 - 6 - 9);
}

TEST_F(RecoveryTest, AFileWhoseBlocksAnUploadReusedIsNeverReadWithWrongBytes) {
  options_.blocks = 300;
  StartPlayer(options_);
  Upload(kThreeFiles);
  ASSERT_EQ(dev().TxDirectory(), 1);
  Delete("first.mp3");  // the top three blocks are free again
  Reopen();
  Upload({{"new.bin", Pattern(9000, 9)}});  // takes two of them, the first among them
  ASSERT_EQ(dev().TxDirectory(), 1);
  Reopen();
  ScanPlayer(ScanScope::kUnaccounted);
  // Its first block now starts the new file, so the rest of it starts no chain.
  EXPECT_EQ(scan_->chainCount, 0);
}

TEST_F(RecoveryTest, ABlockWrittenAfterTheScanStopsTheRead) {
  options_.blocks = 300;
  StartPlayer(options_);
  Upload(kThreeFiles);
  ASSERT_EQ(dev().TxDirectory(), 1);
  Delete("first.mp3");
  Reopen();
  ScanPlayer(ScanScope::kUnaccounted);
  ASSERT_EQ(scan_->chainCount, 1);
  // Another program stores a file over it between the scan and the read.
  Upload({{"new.bin", Pattern(9000, 9)}});

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(RecoverChain(dev(), *scan_, scan_->chains[0], file, window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), err::kCorrupt);
  EXPECT_NE(std::string(dev().GetErrorText()).find("changed since the scan"), std::string::npos)
      << dev().GetErrorText();
  EXPECT_EQ(std::ftell(file), 0) << "nothing of the other file's bytes was written";
  std::fclose(file);
}

TEST_F(RecoveryTest, ALastBlockWithBytesPastTheFileIsNotReadAsTheFile) {
  // As a write cut after sector 0 leaves it: the new record, and old bytes further on.
  options_.blocks = 300;
  StartPlayer(options_);
  Upload({{"short.bin", Pattern(8192 + 100, 5)}});
  ASSERT_EQ(dev().TxDirectory(), 1);
  Delete("short.bin");
  player_->SectorData(298, 7)[10] = 0x5A;  // its last block holds 100 bytes
  Reopen();
  ScanPlayer(ScanScope::kUnaccounted);
  ASSERT_EQ(scan_->chainCount, 1);
  ASSERT_EQ(scan_->chains[0].complete, 1);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(RecoverChain(dev(), *scan_, scan_->chains[0], file, window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), err::kCorrupt);
  EXPECT_NE(std::string(dev().GetErrorText()).find("block 298 holds bytes past the file's end"),
            std::string::npos)
      << dev().GetErrorText();
  std::fclose(file);
}

TEST_F(RecoveryTest, AChainThatBreaksOffIsPartialAndGivesOnlyItsBlocks) {
  options_.blocks = 300;
  StartPlayer(options_);
  Upload({{"long.bin", Pattern(5 * 8192 + 100, 4)}});
  ASSERT_EQ(dev().TxDirectory(), 1);
  Delete("long.bin");
  // Its fourth block (index 3, block 296) erased, as by a later write that was cut.
  for (int s = 0; s < 16; ++s) {
    std::memset(player_->SectorData(296, s), 0xFF, kSectorDataBytes);
    std::memset(player_->SectorSpare(296, s), 0xFF, kSectorSpareBytes);
  }
  Reopen();
  ScanPlayer(ScanScope::kUnaccounted);
  ASSERT_EQ(scan_->chainCount, 1);
  EXPECT_EQ(scan_->chains[0].complete, 0);
  EXPECT_EQ(scan_->chains[0].blockCount, 3);
  Bytes expected = Pattern(5 * 8192 + 100, 4);
  expected.resize(3 * 8192);
  EXPECT_EQ(Recovered(0), expected);
}

TEST_F(RecoveryTest, EveryFileComesBackAfterAPowerCutInTheDirectoryWrite) {
  // A first run finds where the directory write begins and ends on the access count.
  options_.blocks = 300;
  StartPlayer(options_);
  Upload(kThreeFiles);
  const std::uint64_t start = player_->accessCount();
  ASSERT_EQ(dev().TxDirectory(), 1);
  const std::uint64_t end = player_->accessCount();

  for (int k = 1; k <= 6; ++k) {
    const long cut = static_cast<long>(start + (end - start) * static_cast<std::uint64_t>(k) / 7);
    SCOPED_TRACE("power cut after access " + std::to_string(cut));
    sim::SimOptions cutOptions = options_;
    cutOptions.powerCutAfter = cut;
    StartPlayer(cutOptions);
    Upload(kThreeFiles);
    EXPECT_EQ(dev().TxDirectory(), 0);
    ASSERT_TRUE(player_->powerCut());
    SavedImage();

    ReopenWithoutDirectory();
    // The stored directory no longer lists the three files...
    EXPECT_TRUE(dev().RxDirectory() == 0 || dev().entryCount != 3);
    // ...yet every block still tells where it belongs.
    ScanPlayer(ScanScope::kEveryBlock);
    ASSERT_EQ(scan_->chainCount, 3);
    for (int c = 0; c < 3; ++c) {
      // The chains come from the top of the memory down, in the order of the uploads.
      const StoredFile& file = kThreeFiles[static_cast<std::size_t>(c)];
      SCOPED_TRACE(file.name);
      EXPECT_EQ(scan_->chains[c].complete, 1);
      EXPECT_EQ(Recovered(c), file.bytes);
    }
  }
}

}  // namespace
}  // namespace mpman::test
