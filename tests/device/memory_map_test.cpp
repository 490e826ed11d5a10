// The block map drawn from a directory's lists: each block's use, and the faults a damaged
// directory shows, on directories built by hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/memory_map.h"
#include "tests/device/directory_fixture.h"

namespace mpman::test {
namespace {

class MemoryMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = NewDevice();
    DirectoryBuilder(*device_).Blank(256);
    map_ = std::make_unique<MemoryMap>();
  }
  // Entries with the given lists; the map built from them, block 0 as stored when given.
  void Draw(const std::vector<std::vector<int>>& lists, const std::vector<int>& bad = {},
            const std::uint8_t* stored = nullptr) {
    for (int b : bad) DirectoryBuilder(*device_).MarkBad(b);
    device_->entryCount = static_cast<int>(lists.size());
    map_->Begin(*device_);
    for (std::size_t e = 0; e < lists.size(); ++e) {
      for (int b : lists[e]) map_->List(static_cast<int>(e), b);
    }
    map_->Finish(stored);
  }

  std::unique_ptr<MPManDevice> device_;
  std::unique_ptr<MemoryMap> map_;
};

TEST_F(MemoryMapTest, FilesBadBlocksAndTheDirectoryArea) {
  // The second file lies on a directory position that no entry uses.
  Draw({{255, 254, 253}, {100}}, {200, 50});
  EXPECT_EQ(map_->use[0], BlockUse::kDirectory);
  EXPECT_EQ(map_->use[5], BlockUse::kDirectory);
  EXPECT_EQ(map_->use[50], BlockUse::kBad);
  EXPECT_EQ(map_->use[130], BlockUse::kFree);
  EXPECT_EQ(map_->use[200], BlockUse::kBad);
  for (int b : {255, 254, 253}) EXPECT_EQ(map_->owner[b], 0) << b;
  EXPECT_EQ(map_->owner[100], 1);
  EXPECT_EQ(map_->flags[100], 0);
  EXPECT_EQ(map_->fileBlocks[0], 3);
  EXPECT_EQ(map_->Count(BlockUse::kFree), 256 - 130 - 3 - 1);
  EXPECT_EQ(map_->CountFlagged(kFlagCrossLinked), 0);
  EXPECT_EQ(map_->CountFlagged(kFlagLoop), 0);
  EXPECT_EQ(map_->CountFlagged(kFlagOnDirectory), 0);
}

TEST_F(MemoryMapTest, ADamagedListIsMarkedWhereItGoesWrong) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> lists;
    int block;  // where the fault shows
    std::uint8_t flag;
    int owner;
  };
  const Case cases[] = {
      {"a block listed twice", {{250, 249, 250}, {240}}, 250, kFlagLoop, 0},
      {"a block in two lists", {{250, 249}, {240, 249, 238}}, 249, kFlagCrossLinked, 0},
      {"data on the second entry's header block", {{250}, {240, 4}}, 4, kFlagOnDirectory, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Draw(c.lists);
    EXPECT_EQ(map_->flags[c.block], c.flag);
    EXPECT_EQ(map_->owner[c.block], c.owner);
    EXPECT_EQ(map_->use[c.block], BlockUse::kFile);
  }
  // Past the shared block each list goes on as stored: 238 is the second file's.
  EXPECT_EQ(map_->fileBlocks[1], 2);
}

TEST_F(MemoryMapTest, BlocksPastTheMediumAreCountedAndUsedMarksNoListHasAreOrphaned) {
  std::vector<std::uint8_t> stored(8192, 0xFF);
  stored[255] = 'e';
  stored[240] = 'e';  // left by an entry whose blocks nobody lists
  stored[200] = 0x00;
  Draw({{255, 300}}, {200}, stored.data());
  EXPECT_EQ(map_->offMedium, 1);
  EXPECT_EQ(map_->fileBlocks[0], 1);
  EXPECT_EQ(map_->use[240], BlockUse::kOrphaned);
  EXPECT_EQ(map_->use[255], BlockUse::kFile);
  EXPECT_EQ(map_->use[200], BlockUse::kBad);
  EXPECT_EQ(map_->Count(BlockUse::kOrphaned), 1);
}

}  // namespace
}  // namespace mpman::test
