// Choosing data blocks: the downward search that keeps out of the directory blocks, block
// states, and chain membership for the upload's check of its own directory blocks.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "device/chain.h"
#include "tests/device/directory_fixture.h"

namespace mpman::test {
namespace {

using namespace layout;

struct FreeBlockCase {
  const char* what;
  int totalBlocks;
  std::vector<int> freeBlocks;  // every other block is in use
  int expected;
};
void PrintTo(const FreeBlockCase& c, std::ostream* os) {
  *os << c.what;
}

class FindFreeBlockTest : public testing::TestWithParam<FreeBlockCase> {};

TEST_P(FindFreeBlockTest, ReturnsTheHighestFreeDataBlock) {
  const FreeBlockCase& c = GetParam();
  auto d = NewDevice();
  DirectoryBuilder(*d).Blank(c.totalBlocks);
  for (int b = 0; b < kMaxBlocks; ++b) d->blockMap[b] = kOtherBlock;
  for (int b : c.freeBlocks) d->blockMap[b] = kFree;

  EXPECT_EQ(d->FindFreeBlock(), c.expected);
  // The search only looks; the caller marks what it takes.
  for (int b : c.freeBlocks) EXPECT_EQ(d->blockMap[b], kFree);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindFreeBlockTest,
    testing::Values(FreeBlockCase{"top block free", 4096, {4095, 4000, 200}, 4095},
                    FreeBlockCase{"jumps over used blocks", 4096, {3000, 200}, 3000},
                    FreeBlockCase{"all free", 8192, Down(8191, 8192 - 130), 8191},
                    FreeBlockCase{"lowest data block", 4096, {130}, 130},
                    FreeBlockCase{"directory blocks are never handed out", 4096, Down(129, 128), 0},
                    FreeBlockCase{"blocks 0 and 1 neither", 4096, {0, 1}, 0},
                    FreeBlockCase{
                        "free blocks beyond the medium are not looked at", 1000, {1000, 5000}, 0},
                    FreeBlockCase{"medium of 2 blocks", 2, {0, 1}, 0},
                    FreeBlockCase{"medium that ends at the directory", 130, Down(129, 130), 0}),
    [](const testing::TestParamInfo<FreeBlockCase>& param) {
      std::string name = param.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(FindFreeBlock, HandsOutDistinctBlocksWhenEachIsMarked) {
  auto d = NewDevice();
  DirectoryBuilder(*d).Blank(4096);
  d->blockMap[4094] = kBad;
  std::vector<int> got;
  for (int i = 0; i < 3; ++i) {
    int b = d->FindFreeBlock();
    got.push_back(b);
    d->SetBlockState(b, kMp3Block);
  }
  EXPECT_EQ(got, (std::vector<int>{4095, 4093, 4092}));
  EXPECT_EQ(d->blockMap[4093], kMp3Block);
}

TEST(SetBlockState, IgnoresBlocksOutsideTheMap) {
  auto d = NewDevice();
  DirectoryBuilder(*d).Blank(4096);
  d->SetBlockState(kMaxBlocks, kOtherBlock);  // would lie past the table
  d->SetBlockState(-1, kOtherBlock);
  d->SetBlockState(kMaxBlocks - 1, kBad);
  EXPECT_EQ(d->blockMap[kMaxBlocks - 1], kBad);
}

TEST(BlockInAnyChain, KnowsDataBlocksOfEveryEntry) {
  auto d = NewDevice();
  DirectoryBuilder b(*d);
  b.Blank(4096);
  b.Add("a.mp3", 1, 9000, {4095, 4094});
  b.Add("b.txt", 0, 10, {3});  // written by other software onto a directory block
  b.Add("empty", 0, 0, {});

  EXPECT_EQ(d->BlockInAnyChain(4094), 1);
  EXPECT_EQ(d->BlockInAnyChain(3), 1);
  EXPECT_EQ(d->BlockInAnyChain(2), 0);  // a header block is no part of a chain
  EXPECT_EQ(d->BlockInAnyChain(4093), 0);
  EXPECT_EQ(d->BlockInAnyChain(0), 0);

  d->blockLinks[4094] = 4095;  // a loop
  EXPECT_EQ(d->BlockInAnyChain(3), kChainCorrupt);
}

}  // namespace
}  // namespace mpman::test
