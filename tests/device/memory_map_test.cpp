// The block map drawn from a directory: each block's use, and the faults a damaged link table
// shows, on directories built by hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/entry_fault.h"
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
  DirectoryBuilder Builder() { return DirectoryBuilder(*device_); }

  std::unique_ptr<MPManDevice> device_;
  std::unique_ptr<MemoryMap> map_;
};

TEST_F(MemoryMapTest, FilesBadBlocksAndTheDirectoryArea) {
  Builder().Add("a.mp3", 1, 20000, {255, 254, 253});
  Builder().Add("b.bin", 0, 100, {100});  // data on a directory position no entry uses
  Builder().MarkBad(200);
  Builder().MarkBad(50);
  map_->Build(*device_, nullptr);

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
  EXPECT_EQ(map_->CountFlagged(kFlagCrossLinked | kFlagLoop | kFlagOnDirectory), 0);
}

TEST_F(MemoryMapTest, ALinkTableThatIsNotSoundIsMarkedWhereItGoesWrong) {
  struct Case {
    const char* what;
    std::vector<int> first, second;          // chains of two entries
    std::vector<std::pair<int, int>> links;  // then set blockLinks[a] = b
    int block;                               // where the fault shows
    std::uint8_t flag;
    std::vector<int> blocksDrawn;  // for each entry
  };
  const Case cases[] = {
      {"a loop", {250, 249}, {240}, {{249, 250}}, 250, kFlagLoop, {2, 1}},
      {"a block in two chains", {250, 249}, {240, 249}, {}, 249, kFlagCrossLinked, {2, 2}},
      {"data on the first entry's info block", {250, 3}, {240}, {}, 3, kFlagOnDirectory, {2, 1}},
      {"a link past the medium", {250}, {240}, {{250, 300}}, 250, 0, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Builder().Add("a", 0, 8192 * static_cast<int>(c.first.size()) - 1, c.first);
    Builder().Add("b", 0, 8192 * static_cast<int>(c.second.size()) - 1, c.second);
    for (auto [from, to] : c.links) device_->blockLinks[from] = static_cast<std::uint16_t>(to);
    map_->Build(*device_, nullptr);
    EXPECT_EQ(map_->flags[c.block], c.flag);
    EXPECT_EQ(map_->fileBlocks[0], c.blocksDrawn[0]);
    EXPECT_EQ(map_->fileBlocks[1], c.blocksDrawn[1]);
  }
}

TEST_F(MemoryMapTest, AChainIsDrawnOnlyAsFarAsTheDirectoryReadFoundItSound) {
  // The second entry's list named the first one's block 249 and then its own 240; the link
  // table now leads both entries from 249 to 240.
  Builder().Add("a", 0, 3 * 8192 - 1, {250, 249, 248});
  Builder().Add("b", 0, 3 * 8192 - 1, {241, 249, 240});
  device_->entries[0].fault = EntryFault{kFaultSharedBlock, 249, 1};
  device_->entries[1].fault = EntryFault{kFaultSharedBlock, 249, 0};
  std::vector<std::uint8_t> stored(8192, 0xFF);
  for (int b : {250, 249, 248, 241, 240}) stored[static_cast<std::size_t>(b)] = 'e';
  map_->Build(*device_, stored.data());
  EXPECT_EQ(map_->flags[249], kFlagCrossLinked);
  EXPECT_EQ(map_->fileBlocks[0], 2);
  EXPECT_EQ(map_->fileBlocks[1], 2);
  EXPECT_EQ(map_->use[248], BlockUse::kOrphaned);
  EXPECT_EQ(map_->use[240], BlockUse::kOrphaned) << "not drawn as the first entry's";
}

TEST_F(MemoryMapTest, AUsedMarkThatNoChainExplainsIsOrphaned) {
  Builder().Add("a", 0, 100, {255});
  std::vector<std::uint8_t> stored(8192, 0xFF);
  stored[255] = 'e';
  stored[240] = 'e';  // left by an entry whose blocks nobody lists
  stored[200] = 0x00;
  Builder().MarkBad(200);
  map_->Build(*device_, stored.data());
  EXPECT_EQ(map_->use[240], BlockUse::kOrphaned);
  EXPECT_EQ(map_->use[255], BlockUse::kFile);
  EXPECT_EQ(map_->use[200], BlockUse::kBad);
  EXPECT_EQ(map_->Count(BlockUse::kOrphaned), 1);
}

}  // namespace
}  // namespace mpman::test
