// The bounded chain walk every chain follower uses.
#include <gtest/gtest.h>

#include "device/chain.h"
#include "tests/device/directory_fixture.h"

namespace mpman::test {
namespace {

class ChainTest : public testing::Test {
 protected:
  void SetUp() override { DirectoryBuilder(*d_).Blank(kMaxBlocks); }
  void Link(const std::vector<int>& blocks) {
    // The last block gets no link: its 0 from the blank directory ends the chain.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
      d_->blockLinks[blocks[i]] = static_cast<std::uint16_t>(blocks[i + 1]);
    }
  }
  std::vector<int> Visited(int first, int limit, int* result) {
    std::vector<int> seen;
    *result = WalkChain(d_->blockLinks, first, limit, [&](std::int32_t b) { seen.push_back(b); });
    return seen;
  }
  std::unique_ptr<MPManDevice> d_ = NewDevice();
};

TEST_F(ChainTest, VisitsASoundChainInOrder) {
  Link({500, 7000, 131});
  int result = 0;
  EXPECT_EQ(Visited(500, kMaxBlocks, &result), (std::vector<int>{500, 7000, 131}));
  EXPECT_EQ(result, 3);
  // A first block of 0 means an empty chain, which is sound and has length 0.
  EXPECT_EQ(Visited(0, kMaxBlocks, &result), std::vector<int>{});
  EXPECT_EQ(result, 0);
}

TEST_F(ChainTest, ExactlyTheLimitIsSoundOneMoreIsNot) {
  // Down counts downward: 4094 blocks from 8000 to 3907.
  std::vector<int> blocks = Down(8000, 4094);
  Link(blocks);
  EXPECT_EQ(ChainLength(d_->blockLinks, 8000, 4094), 4094);
  EXPECT_EQ(ChainLength(d_->blockLinks, 8000, 4093), kChainCorrupt);
}

TEST_F(ChainTest, LoopsAndWildNumbersAreCorruptAndNeverVisited) {
  struct Case {
    const char* what;
    std::vector<int> links;  // chain from the first number; the last links to the wild one
    int first;
  };
  // In the third case 300 and 301 are good blocks, yet they must not be visited either: the walk
  // has to check the whole chain before it calls the visitor for the first time.
  const Case cases[] = {
      {"loop onto itself", {300, 300}, 300},
      {"loop back to the start", {300, 301, 302, 300}, 300},
      {"link past the table", {300, 301, 9000}, 300},
      {"first block past the table", {}, kMaxBlocks},
      {"negative first block", {}, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Blanks the directory again, so that no link of the case before is left.
    SetUp();
    Link(c.links);
    int result = 0;
    EXPECT_TRUE(Visited(c.first, kMaxBlocks, &result).empty());
    EXPECT_EQ(result, kChainCorrupt);
  }
}

TEST_F(ChainTest, AVisitorMayClearTheLinksItWalks) {
  Link({400, 401, 402});
  // The visitor zeroes the link of the block it is given. That 401 is cleared too shows that the
  // walk takes the next link before the call; otherwise it would end at 400.
  int n =
      WalkChain(d_->blockLinks, 400, kMaxBlocks, [&](std::int32_t b) { d_->blockLinks[b] = 0; });
  EXPECT_EQ(n, 3);
  EXPECT_EQ(d_->blockLinks[400], 0);
  EXPECT_EQ(d_->blockLinks[401], 0);
}

}  // namespace
}  // namespace mpman::test
