// The repair's plan on players a directory write cut short left: each state made by the job
// itself, the power cut at one block's write, then planned, carried out and read back. Every
// file whose blocks were whole must be listed once and download byte for byte, each under the
// name the player still holds for it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/directory_check.h"
#include "device/directory_read_hook.h"
#include "device/directory_repair.h"
#include "device/recovery_scan.h"
#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"

namespace mpman::test {
namespace {

struct Upload {
  std::string name;
  std::size_t size;
};

struct Listed {
  std::string name;
  Bytes bytes;
  bool operator==(const Listed&) const = default;
};

class RepairPlanTest : public SimFixture {
 protected:
  static sim::SimOptions Options() {
    sim::SimOptions options;
    options.blocks = 1024;
    return options;
  }

  // A player holding the files, in order.
  void Fill(const std::vector<Upload>& files) {
    StartPlayer(Options());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Bytes bytes = Pattern(files[i].size, static_cast<unsigned>(i + 1));
      contents_.push_back({files[i].name, bytes});
      ASSERT_EQ(TxFile(dev(), PcFile(files[i].name, bytes).c_str(), window_), 1);
    }
    ASSERT_EQ(dev().TxDirectory(), 1);
  }

  // The job's directory write with the power cut at the first write of block cutAt.
  template <typename Edit>
  void CutShort(int cutAt, Edit edit) {
    sim::SimOptions options = Options();
    options.cutAtWrite = cutAt;
    StartPlayer(options, false);
    edit();
    EXPECT_EQ(dev().TxDirectory(), 0);
    StartPlayer(Options(), false);
  }

  // The plan for the player as it stands.
  void Plan() {
    map_ = std::make_unique<std::uint8_t[]>(kMaxBlocks);
    struct Keeper final : DirectoryReadHook {
      std::uint8_t* map = nullptr;
      void StoredMap(const std::uint8_t* m) override { std::memcpy(map, m, kMaxBlocks); }
      void ListedDataBlock(std::int32_t, std::int32_t) override {}
    } keeper;
    keeper.map = map_.get();
    ASSERT_EQ(dev().RxDirectory(&keeper), 1);
    scan_ = std::make_unique<RecoveryScan>();
    ASSERT_EQ(scan_->Scan(dev(), ScanScope::kEveryBlock, nullptr), 1);
    ASSERT_EQ(ReadPositionNames(dev(), *scan_, dev().entryCount), 1);
    plan_ = std::make_unique<RepairPlan>();
    PlanDirectoryRepair(dev(), map_.get(), *scan_, plan_.get());
  }

  // Carries the plan out and reads the player back: sound, with the blocks' records read.
  std::vector<Listed> Repair() {
    ApplyDirectoryRepair(dev(), map_.get(), *scan_, *plan_, false);
    EXPECT_EQ(dev().TxDirectory(), 1) << dev().GetErrorText();
    StartPlayer(Options(), false);
    auto report = std::make_unique<DirectoryReport>();
    EXPECT_EQ(CheckDirectory(dev(), report.get(), CheckScope::kRecords), 1);
    EXPECT_EQ(report->total, 0) << "not sound after the repair";
    std::vector<Listed> listed;
    for (int k = 0; k < dev().entryCount; ++k) {
      const fs::path into = folder_ / ("row" + std::to_string(k));
      fs::create_directories(into);
      EXPECT_EQ(RxFileAt(dev(), k, window_, (into.string() + "/").c_str()), 1)
          << dev().GetErrorText();
      listed.push_back({dev().entries[k].name, ReadFile(into / dev().entries[k].name)});
    }
    return listed;
  }

  Bytes Of(const std::string& name) const {
    for (const Listed& file : contents_) {
      if (file.name == name) return file.bytes;
    }
    return {};
  }

  std::vector<Listed> contents_;
  std::unique_ptr<std::uint8_t[]> map_;
  std::unique_ptr<RecoveryScan> scan_;
  std::unique_ptr<RepairPlan> plan_;
};

// An order of two MP3s cut after the second row's header block: both rows carry b.mp3's info
// block, the second lists a.mp3's blocks. a.mp3's name is on the player no more: it is listed
// again under recover's name, with the size its records hold, never as b.mp3.
TEST_F(RepairPlanTest, AnOrderCutBetweenAHeaderAndItsInfoBlockGivesNoFileAnothersName) {
  for (const std::size_t aSize : {std::size_t{24575}, std::size_t{20000}}) {
    SCOPED_TRACE("a.mp3 of " + std::to_string(aSize) + " bytes");
    contents_.clear();
    Fill({{"a.mp3", aSize}, {"b.mp3", aSize == 20000 ? std::size_t{20000} : std::size_t{16384}}});
    CutShort(5, [&] {
      const std::uint32_t order[] = {1, 0};
      ASSERT_EQ(dev().ReorderEntries(order, 2), 1);
    });
    ASSERT_EQ(dev().entryCount, 2);
    EXPECT_STREQ(dev().entries[1].name, "b.mp3");  // a.mp3's list under b.mp3's info block
    Plan();
    ASSERT_EQ(plan_->rowCount, 2);
    EXPECT_EQ(plan_->dropCount, 0);
    EXPECT_STREQ(plan_->rows[0].name, "b.mp3");
    EXPECT_EQ(plan_->rows[1].nameSource, kNameMadeUp);
    EXPECT_EQ(plan_->rows[1].size, static_cast<std::int32_t>(aSize));
    const std::vector<Listed> after = Repair();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], (Listed{"b.mp3", Of("b.mp3")}));
    EXPECT_EQ(after[1], (Listed{"recovered-01.mp3", Of("a.mp3")}));
  }
}

// rm of the second of five rows, the power cut just after the third header block went out
// (rows 2 to 4 moving down): row 4 lists f5.bin's blocks under f4.bin's info block, f2.bin's
// blocks are listed by none. The repair keeps every row on a whole chain once, each under the
// name its own info block gives it, and lists f2.bin's file again.
TEST_F(RepairPlanTest, ADeleteCutAfterItsThirdHeaderBlockKeepsEveryWholeFile) {
  Fill({{"f1.bin", 7000},
        {"f2.bin", 14000},
        {"f3.bin", 21000},
        {"f4.bin", 28000},
        {"f5.bin", 35000}});
  CutShort(9, [&] { ASSERT_EQ(dev().DeleteEntry("f2.bin"), 1); });
  ASSERT_EQ(dev().entryCount, 5);
  Plan();
  ASSERT_EQ(plan_->dropCount, 1);
  EXPECT_EQ(plan_->drops[0].row, 3);  // f4.bin's name over f5.bin's list
  EXPECT_EQ(plan_->drops[0].reason, kDropRepeated);
  EXPECT_TRUE(plan_->LeavesSound(false));
  const std::vector<Listed> after = Repair();
  const std::vector<Listed> want = {{"f1.bin", Of("f1.bin")},
                                    {"f3.bin", Of("f3.bin")},
                                    {"f4.bin", Of("f4.bin")},
                                    {"f5.bin", Of("f5.bin")},
                                    {"recovered-02.bin", Of("f2.bin")}};
  EXPECT_EQ(after, want);
}

// A file whose row moved under an order is named after its row, wherever its first block's
// record says it was uploaded; and the info block of another position names a file whose row
// is torn. A chain in free blocks (a finished delete) is left free.
TEST_F(RepairPlanTest, NamesFollowTheInfoBlocksAndFreeSpaceStaysFree) {
  Fill({{"a.bin", 9000}, {"b.bin", 9000}, {"c.bin", 9000}});
  StartPlayer(Options(), false);
  const std::uint32_t order[] = {2, 0, 1};
  ASSERT_EQ(dev().ReorderEntries(order, 3), 1);
  ASSERT_EQ(dev().TxDirectory(), 1);
  ASSERT_EQ(dev().DeleteEntry("b.bin"), 1);  // its chain stays whole in free blocks
  ASSERT_EQ(dev().TxDirectory(), 1);
  // a.bin's list word made to name c.bin's first block: its list is no chain.
  StartPlayer(Options(), false);
  ASSERT_EQ(dev().entryCount, 2);
  const std::int32_t cFirst = dev().entries[0].firstBlock;
  std::uint8_t* word = player_->SectorData(4, 0) + 4;  // row 2 (a.bin), word 2
  word[0] = static_cast<std::uint8_t>(cFirst >> 8);
  word[1] = static_cast<std::uint8_t>(cFirst);
  std::string error;
  ASSERT_TRUE(player_->Save(&error)) << error;
  StartPlayer(Options(), false);
  ASSERT_EQ(dev().entries[1].firstBlock, cFirst);
  Plan();
  ASSERT_EQ(plan_->rowCount, 2);
  EXPECT_STREQ(plan_->rows[0].name, "c.bin");
  EXPECT_STREQ(plan_->rows[1].name, "a.bin");
  EXPECT_EQ(plan_->rows[1].nameSource, kNameFromInfo);
  const std::vector<Listed> after = Repair();
  const std::vector<Listed> want = {{"c.bin", Of("c.bin")}, {"a.bin", Of("a.bin")}};
  EXPECT_EQ(after, want);
}

// A block block 0 marks bad stays bad through a repair, though a row lists it (the read marks
// every listed block in use): a bad block is never handed to an upload. The scan reads no bad
// block, so b.bin's file, whose first block it is, is no whole chain: its later blocks carry
// records of their own and stay used until --free-unlisted frees them.
TEST_F(RepairPlanTest, ABadBlockARowListsStaysBadAndTheRestOfItsFileStaysUsed) {
  for (const bool freePartial : {false, true}) {
    SCOPED_TRACE(freePartial ? "with --free-unlisted" : "without");
    contents_.clear();
    Fill({{"a.bin", 9000}, {"b.bin", 20000}});
    StartPlayer(Options(), false);
    const std::int32_t bad = dev().entries[1].firstBlock;
    player_->SectorData(0, bad / 512)[bad % 512] = 0x00;
    std::string error;
    ASSERT_TRUE(player_->Save(&error)) << error;
    StartPlayer(Options(), false);
    std::vector<std::int32_t> rest;
    for (std::int32_t i = 1; i < dev().entries[1].list.length; ++i) {
      rest.push_back(dev().listWords[dev().entries[1].list.at + i]);
    }
    ASSERT_EQ(rest.size(), 2u);
    Plan();
    EXPECT_EQ(plan_->partial.count, 2);
    EXPECT_EQ(plan_->LeavesSound(freePartial), freePartial);
    ApplyDirectoryRepair(dev(), map_.get(), *scan_, *plan_, freePartial);
    ASSERT_EQ(dev().TxDirectory(), 1) << dev().GetErrorText();
    StartPlayer(Options(), false);
    EXPECT_EQ(player_->SectorData(0, bad / 512)[bad % 512], 0x00);
    for (std::int32_t b : rest) {
      EXPECT_EQ(player_->SectorData(0, b / 512)[b % 512] != 0xFF, !freePartial) << "block " << b;
    }
    ASSERT_EQ(dev().entryCount, 1);
    EXPECT_STREQ(dev().entries[0].name, "a.bin");
  }
}

}  // namespace
}  // namespace mpman::test
