// Chains rebuilt from data blocks' records alone: one sound three-block file, then the same
// file with one record damaged in each way that must end the chain before the damage.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "device/layout.h"
#include "device/recovery_scan.h"

namespace mpman::test {
namespace {

using layout::DataBlockSpare;

struct Record {
  const char* tag = "ext";
  int index = 0, previous = 0, current = 0, next = 0, bytes = 8192, zero = 0;
};

class RecoveryChainsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_ = std::make_unique<RecoveryScan>();
    scan_->totalBlocks = 1000;
    scan_->blockSize = 8192;
    std::memset(scan_->blockState, RecoveryScan::kNoRecord, sizeof scan_->blockState);
  }
  void Put(int block, const Record& r) {
    std::uint8_t* at = scan_->spare[block];
    std::memcpy(at, r.tag, 4);
    int words[] = {r.index, r.previous, r.current, r.next, r.bytes, r.zero};
    for (int w = 0; w < 6; ++w)
      layout::PutBig16(at + 4 + 2 * w, static_cast<std::uint32_t>(words[w]));
    DataBlockSpare parsed;
    scan_->blockState[block] = ParseDataBlockSpare(at, 8192, &parsed) && parsed.current == block
                                   ? RecoveryScan::kRecord
                                   : RecoveryScan::kNoRecord;
  }
  // A file of 2 full blocks and 100 bytes in blocks 999, 998, 997, entry header block 4.
  void PutFile() {
    Put(999, {"mp3", 0, 4, 999, 998, 8192});
    Put(998, {"mp3", 1, 999, 998, 997, 8192});
    Put(997, {"mp3", 2, 998, 997, 0xFFFF, 100});
  }
  std::unique_ptr<RecoveryScan> scan_;
};

TEST_F(RecoveryChainsTest, ASoundFileIsOneCompleteChain) {
  PutFile();
  scan_->RebuildChains();
  ASSERT_EQ(scan_->chainCount, 1);
  const RecoveredChain& chain = scan_->chains[0];
  EXPECT_EQ(chain.firstBlock, 999);
  EXPECT_EQ(chain.blockCount, 3);
  EXPECT_EQ(chain.bytes, 2 * 8192 + 100);
  EXPECT_EQ(chain.complete, 1);
  EXPECT_EQ(chain.isMp3, 1);
  EXPECT_EQ(chain.headerBlock, 4);
  EXPECT_EQ(scan_->nextInChain[999], 998);
  EXPECT_EQ(scan_->nextInChain[998], 997);
  EXPECT_EQ(scan_->nextInChain[997], 0);
}

TEST_F(RecoveryChainsTest, ADamagedRecordEndsTheChainBeforeIt) {
  struct Case {
    const char* what;
    int block;
    Record record;
    int chains;  // 0: no chain at all
    int blocks;  // of the partial chain
  };
  const Case cases[] = {
      {"the second block names another previous", 998, {"mp3", 1, 990, 998, 997}, 1, 1},
      {"the second block has another tag", 998, {"ext", 1, 999, 998, 997}, 1, 1},
      {"the third block skips an index", 997, {"mp3", 3, 998, 997, 0xFFFF, 100}, 1, 2},
      {"a middle block is not full", 998, {"mp3", 1, 999, 998, 997, 8000}, 1, 1},
      {"the last block is full", 997, {"mp3", 2, 998, 997, 0xFFFF, 8192}, 1, 2},
      {"the second block is an info block's record",
       998,
       {"mp3", 1, 999, 998, 997, 256, 256},
       1,
       1},
      {"the second block names itself as another block", 998, {"mp3", 1, 999, 900, 997}, 1, 1},
      {"the first block's previous is no header block", 999, {"mp3", 0, 5, 999, 998}, 0, 0},
      {"the first block's previous lies past the directory", 999, {"mp3", 0, 130, 999, 998}, 0, 0},
      {"the first block names a next block off the medium", 999, {"mp3", 0, 4, 999, 1200}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    PutFile();
    Put(c.block, c.record);
    scan_->RebuildChains();
    ASSERT_EQ(scan_->chainCount, c.chains);
    if (c.chains == 0) continue;
    EXPECT_EQ(scan_->chains[0].complete, 0);
    EXPECT_EQ(scan_->chains[0].blockCount, c.blocks);
    EXPECT_EQ(scan_->chains[0].bytes, 8192 * c.blocks);
  }
}

TEST_F(RecoveryChainsTest, TwoRecordsNamingOneBlockAsPreviousGiveItToOneChainOnly) {
  // A stale copy of the second block elsewhere (block 500) also names 999 as its previous;
  // only the block that 999 names as next continues the chain, and 500 starts none.
  PutFile();
  Put(500, {"mp3", 1, 999, 500, 0xFFFF, 10});
  scan_->RebuildChains();
  ASSERT_EQ(scan_->chainCount, 1);
  EXPECT_EQ(scan_->chains[0].blockCount, 3);
  EXPECT_EQ(scan_->inChain[500], 0);
}

}  // namespace
}  // namespace mpman::test
