// Power cuts spread across the directory write of an upload and of a delete. After each cut
// the player is started again and its directory read: every file that the job was not meant
// to remove must still be listed with its bytes, and the directory must be the old one or
// the new one unless the cut fell inside block 0's own write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/chain.h"
#include "device/directory_check.h"
#include "device/directory_read_hook.h"
#include "device/directory_repair.h"
#include "device/info_head.h"
#include "device/recovery_scan.h"
#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"

namespace mpman::test {
namespace {

struct StoredFile {
  std::string name;
  Bytes bytes;
  bool operator==(const StoredFile&) const = default;
};
using Listing = std::vector<StoredFile>;

constexpr int kCuts = 41;

class PowerCutTest : public SimFixture {
 protected:
  // The player the jobs start from: three files, written and read back.
  void SetUp() override {
    SimFixture::SetUp();
    options_.blocks = 1024;  // the map's sector 1 holds the blocks the files take
    StartPlayer(options_);
    for (int i = 0; i < 3; ++i) {
      const fs::path path = PcFile("old" + std::to_string(i) + ".mp3", Pattern(9000 + 7000 * i, i));
      ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();
    }
    ASSERT_EQ(dev().TxDirectory(), 1);
    device_->Release();
    fs::copy_file(image(), folder_ / "base.img", fs::copy_options::overwrite_existing);
    StartPlayer(options_, false);
    before_ = Read();
    ASSERT_EQ(before_.size(), 3u);
  }

  // What the player lists: each entry's name and the bytes its chain holds; an entry whose
  // chain cannot be followed shows no bytes and a name that marks it.
  Listing Read() {
    Listing listing;
    for (int k = 0; k < dev().entryCount; ++k) {
      const DirEntry& entry = dev().entries[k];
      StoredFile file{entry.name, {}};
      std::int32_t block = entry.firstBlock;
      const int length = ChainLength(dev().blockLinks, block, kMaxBlocks);
      if (length < entry.blockCount || entry.size < 0 || (block == 0 && entry.blockCount > 0)) {
        file.name += " (broken)";
        listing.push_back(file);
        continue;
      }
      for (int i = 0; i < entry.blockCount; ++i) {
        const bool last = i == entry.blockCount - 1 && entry.lastBlockBytes != 0;
        const int bytes = last ? entry.lastBlockBytes : dev().link.blockSize;
        for (int at = 0; at < bytes; at += kSectorDataBytes) {
          const std::uint8_t* data = player_->SectorData(block, at / kSectorDataBytes);
          const int n = bytes - at < kSectorDataBytes ? bytes - at : kSectorDataBytes;
          file.bytes.insert(file.bytes.end(), data, data + n);
        }
        block = dev().blockLinks[block];
      }
      listing.push_back(file);
    }
    return listing;
  }

  // The player of the base image with a power cut after cutAfter accesses (-1: none).
  void Restart(long cutAfter) {
    if (device_) device_->Release();
    device_.reset();
    player_.reset();
    fs::copy_file(folder_ / "base.img", image(), fs::copy_options::overwrite_existing);
    sim::SimOptions options = options_;
    options.powerCutAfter = cutAfter;
    StartPlayer(options, false);
  }

  // As the session's edits do before they change the directory: the write that follows then
  // sends blocks only (device/info_head.h).
  void ReadInfoHeads() {
    for (std::int32_t k = 0; k < dev().entryCount; ++k) ASSERT_EQ(ReadInfoHead(dev(), k), 1);
  }

  struct Counts {
    int oldState = 0, newState = 0, damaged = 0, unreadable = 0;
    int checkedSound = 0;  // cuts after which the check finds nothing
    int repaired = 0;      // cuts whose findings check --repair's plan mends
    int refused = 0;       // cuts whose findings it leaves alone
    std::string block0;    // what the check finds after each cut inside block 0's own write
  };

  // Runs edit (the in-memory part of the job), then the directory write, once whole to find
  // its accesses and then with cuts spread across them. blocks: the blocks the write sends,
  // block 0 and the header and info blocks of the entries that moved or are new.
  // oldOrNew: every cut before block 0's own write must leave the old directory or the new.
  // inBlock0: the cuts are spread across block 0's own write (its first half: the write; the
  // read-back follows) instead of the whole directory write.
  template <typename Edit>
  Counts Sweep(const char* job, int blocks, bool oldOrNew, Edit edit, bool inBlock0 = false) {
    Restart(-1);
    ReadInfoHeads();
    edit();
    const std::uint64_t start = player_->accessCount();
    EXPECT_EQ(dev().TxDirectory(), 1);
    const std::uint64_t end = player_->accessCount();
    StartPlayer(options_, false);
    const Listing after = Read();
    // Each block write costs the same accesses.
    const std::uint64_t perBlock = (end - start) / static_cast<std::uint64_t>(blocks);
    EXPECT_EQ((end - start) % static_cast<std::uint64_t>(blocks), 0u);

    Counts counts;
    const std::uint64_t from = inBlock0 ? end - perBlock : start;
    const std::uint64_t to = inBlock0 ? end - perBlock / 2 : end;
    for (int k = 0; k < kCuts; ++k) {
      const std::uint64_t cut = from + (to - from) * static_cast<std::uint64_t>(k) / kCuts;
      SCOPED_TRACE(std::string(job) + ": cut after access " + std::to_string(cut - start) +
                   " of the directory write's " + std::to_string(end - start));
      Restart(static_cast<long>(cut));
      ReadInfoHeads();
      edit();
      EXPECT_EQ(dev().TxDirectory(), 0);
      EXPECT_TRUE(player_->powerCut());
      sim::SimOptions options = options_;
      StartPlayerAllowingFailure(options);
      if (!readable_) {
        ++counts.unreadable;
        ADD_FAILURE() << "the directory can no longer be read";
        continue;
      }
      const Listing now = Read();
      if (now == before_) {
        ++counts.oldState;
      } else if (now == after) {
        ++counts.newState;
      } else {
        ++counts.damaged;
        const bool cutInBlock0 = cut >= end - perBlock;
        EXPECT_TRUE(!oldOrNew || cutInBlock0) << "neither the old nor the new directory";
      }
      auto report = std::make_unique<DirectoryReport>();
      EXPECT_EQ(CheckDirectory(dev(), report.get()), 1);
      if (report->total == 0) ++counts.checkedSound;
      if (cut >= end - perBlock) {
        std::string kinds;
        for (int i = 0; i < report->count; ++i) {
          kinds +=
              std::string(kinds.empty() ? "" : "+") + FindingKindName(report->findings[i].kind);
        }
        counts.block0 += " " + (kinds.empty() ? std::string("sound") : kinds);
      }
      if (report->total > 0) Repair(after, &counts);
      // A file that the job keeps is listed with its bytes, whatever the cut.
      for (const StoredFile& kept : after) {
        bool kept_before = false;
        for (const StoredFile& b : before_) kept_before = kept_before || b == kept;
        if (!kept_before) continue;
        bool listed = false;
        for (const StoredFile& f : now) listed = listed || f == kept;
        EXPECT_TRUE(listed) << kept.name << " lost";
      }
    }
    std::printf(
        "%s: %d cuts: %d old directory, %d new, %d neither, %d unreadable; %d checked sound, "
        "%d repaired, %d refused; inside block 0's write:%s\n",
        job, kCuts, counts.oldState, counts.newState, counts.damaged, counts.unreadable,
        counts.checkedSound, counts.repaired, counts.refused, counts.block0.c_str());
    return counts;
  }

  // check --repair's plan for the state the cut left (the directory read with block 0's map,
  // every block's record and every row's info block), carried out as mpman does on a copy of
  // the image: then the check finds nothing, and every file of the old directory and of the
  // new one is listed with its bytes (a file the delete was removing comes back: keeping it
  // loses nothing). The player stays as the cut left it.
  void Repair(const Listing& after, Counts* counts) {
    auto map = std::make_unique<std::uint8_t[]>(kMaxBlocks);
    struct Keeper final : DirectoryReadHook {
      std::uint8_t* map;
      void StoredMap(const std::uint8_t* m) override { std::memcpy(map, m, kMaxBlocks); }
      void ListedDataBlock(std::int32_t, std::int32_t) override {}
    } keeper;
    keeper.map = map.get();
    ASSERT_EQ(dev().RxDirectory(&keeper), 1);
    auto scan = std::make_unique<RecoveryScan>();
    ASSERT_EQ(scan->Scan(dev(), ScanScope::kEveryBlock, nullptr), 1);
    ASSERT_EQ(ReadPositionNames(dev(), *scan, dev().entryCount), 1);
    auto plan = std::make_unique<RepairPlan>();
    PlanDirectoryRepair(dev(), map.get(), *scan, plan.get());
    if (!plan->LeavesSound(false)) {
      ++counts->refused;
      return;
    }
    ++counts->repaired;
    const fs::path cutImage = folder_ / "cut.img";
    fs::copy_file(image(), cutImage, fs::copy_options::overwrite_existing);
    ApplyDirectoryRepair(dev(), map.get(), *scan, *plan, false);
    ASSERT_EQ(dev().TxDirectory(), 1) << dev().GetErrorText();
    StartPlayerAllowingFailure(options_);
    ASSERT_TRUE(readable_);
    auto again = std::make_unique<DirectoryReport>();
    EXPECT_EQ(CheckDirectory(dev(), again.get(), CheckScope::kRecords), 1);
    EXPECT_EQ(again->total, 0) << "still unsound after the repair";
    const Listing now = Read();
    for (const Listing* wanted : {&after, static_cast<const Listing*>(&before_)}) {
      for (const StoredFile& file : *wanted) {
        bool listed = false;
        for (const StoredFile& f : now) listed = listed || f.bytes == file.bytes;
        EXPECT_TRUE(listed) << file.name << " is not listed after the repair";
      }
    }
    Stop();
    fs::copy_file(cutImage, image(), fs::copy_options::overwrite_existing);
    StartPlayerAllowingFailure(options_);
  }

  // Ends the player, its image saved.
  void Stop() {
    if (device_) device_->Release();
    device_.reset();
    player_.reset();
  }

  // Starts the player left by the cut and reads its directory; readable_ says whether that
  // worked.
  void StartPlayerAllowingFailure(sim::SimOptions options) {
    Stop();
    options.image = image().string();
    std::string error;
    player_ = sim::SimPlayer::Create(options, &error);
    ASSERT_NE(player_, nullptr) << error;
    player_->SetClock(&clock_);
    device_ = std::make_unique<MPManDevice>();
    device_->Attach(player_.get(), &clock_);
    device_->Reset();
    ASSERT_EQ(device_->Setup(0x378), 1);
    readable_ = device_->RxDirectory() == 1;
  }

  sim::SimOptions options_;
  Listing before_;
  bool readable_ = false;
};

TEST_F(PowerCutTest, AnUploadsDirectoryWriteLeavesTheOldOrTheNewDirectory) {
  const fs::path path = PcFile("new.mp3", Pattern(30000, 9));
  const Counts counts = Sweep("upload", 3, true, [&] {
    ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();
  });
  EXPECT_EQ(counts.unreadable, 0);
}

// Entries move down as the header and info blocks are rewritten, so a cut among them may show
// a row twice or one row broken; every file but the deleted one stays listed. The two rows
// after the deleted first one move: block 0 and four entry blocks.
TEST_F(PowerCutTest, ADeletesDirectoryWriteKeepsEveryOtherFile) {
  const Counts counts =
      Sweep("delete", 5, false, [&] { ASSERT_EQ(dev().DeleteEntry("old0.mp3"), 1); });
  EXPECT_EQ(counts.unreadable, 0);
  // Every state a cut among the rows leaves is one check --repair finishes.
  EXPECT_EQ(counts.refused, 0);
  EXPECT_EQ(counts.repaired, kCuts - counts.checkedSound);
}

}  // namespace
}  // namespace mpman::test

namespace mpman::test {
namespace {

// What remains is a cut inside block 0's own write: the sectors of the map before the cut are
// new, those after it old. No file the job keeps is lost; the check reports the rest.
TEST_F(PowerCutTest, ACutInsideBlock0sOwnWriteLosesNoFileKept) {
  const fs::path path = PcFile("new.mp3", Pattern(30000, 9));
  const Counts upload = Sweep(
      "upload, block 0", 3, false,
      [&] { ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText(); }, true);
  const Counts remove = Sweep(
      "delete, block 0", 5, false, [&] { ASSERT_EQ(dev().DeleteEntry("old0.mp3"), 1); }, true);
  EXPECT_EQ(upload.unreadable + remove.unreadable, 0);
  EXPECT_EQ(upload.refused + remove.refused, 0);
}

}  // namespace
}  // namespace mpman::test
