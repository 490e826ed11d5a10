// Directories that other software or damage left on the player: the reader either fails with
// code 8 or succeeds within its bounds, and a chain that loops or runs too long is refused by
// every later walk before anything is written; deleting such an entry frees only what no other
// entry holds. Run under the sanitizers as well.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/chain.h"
#include "device/entry_fault.h"
#include "device/errors.h"
#include "tests/device/sim_rig.h"

namespace mpman::test {
namespace {

using namespace layout;

class HostileTest : public testing::Test {
 protected:
  explicit HostileTest(bool large = false, int blocks = 4096)
      : rig_(blocks, large, false), blocks_(blocks) {}

  // Map byte p of block 0.
  void SetMap(int p, std::uint8_t value) { rig_.sim().SectorData(0, p / 512)[p % 512] = value; }
  void SetMarkers(int count, char header, char info) {
    for (int i = 0; i < count; ++i) {
      SetMap(2 + 2 * i, static_cast<std::uint8_t>(header));
      SetMap(3 + 2 * i, static_cast<std::uint8_t>(info));
    }
  }
  // Writes a header block's words from sector 0 on, running across sectors; zeros after.
  void SetList(int header, const std::vector<int>& words) {
    rig_.FillBlock(header, 0x00);
    const Bytes bytes = Words(words);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      rig_.sim().SectorData(header, static_cast<int>(i / 512))[i % 512] = bytes[i];
    }
    rig_.FillBlock(header + 1, 0x00);
  }
  // A short name into the info block's sector 1, where the reader finds name bytes 0..11.
  void SetName(int info, const char* name) {
    std::uint8_t* spare = rig_.sim().SectorSpare(info, 1);
    std::memset(spare + 4, 0, 12);
    std::memcpy(spare + 4, name, std::strlen(name));
  }
  void ExpectCorrupt(int result) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig_.dev().GetErrorCode(), err::kCorrupt);
    EXPECT_STREQ(rig_.dev().GetErrorText(), "directory corrupt, initialization recommended");
  }
  // TxDirectory writes every entry's header block data exactly as it was read.
  void ExpectWrittenAsRead() {
    const int bytes = rig_.sim().sectorsPerBlock() * kSectorDataBytes;
    std::vector<Bytes> before;
    for (int k = 0; k < rig_.dev().entryCount; ++k) before.push_back(HeaderData(2 + 2 * k, bytes));
    ASSERT_EQ(rig_.dev().TxDirectory(), 1) << rig_.dev().GetErrorText();
    for (int k = 0; k < rig_.dev().entryCount; ++k) {
      EXPECT_EQ(HeaderData(2 + 2 * k, bytes), before[static_cast<std::size_t>(k)]) << k;
    }
  }

  using Bytes = std::vector<std::uint8_t>;
  Bytes HeaderData(int header, int bytes) {
    Bytes data(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i) {
      data[static_cast<std::size_t>(i)] = rig_.sim().SectorData(header, i / 512)[i % 512];
    }
    return data;
  }
  SimRig rig_;
  int blocks_;
};

TEST_F(HostileTest, FirstMapByteEndsTheMap) {
  SetMap(0, kBeyondEnd);
  SetMarkers(3, 'M', 'm');  // beyond the end: not looked at
  ASSERT_EQ(rig_.dev().RxDirectory(), 1);
  EXPECT_EQ(rig_.dev().totalBlocks, 0);
  EXPECT_EQ(rig_.dev().usedBlocks, 2);
  EXPECT_EQ(rig_.dev().freeBlocks, -2);
  EXPECT_EQ(rig_.dev().entryCount, 0);
}

TEST_F(HostileTest, MapWithoutEndMarkerIsTheFullSize) {
  for (int p = blocks_; p < 8192; ++p) SetMap(p, kFree);
  ASSERT_EQ(rig_.dev().RxDirectory(), 1);
  EXPECT_EQ(rig_.dev().totalBlocks, 8192);
  EXPECT_EQ(rig_.dev().freeBlocks, 8190);
}

TEST_F(HostileTest, SeventyMarkersGiveSixtyFourEntries) {
  SetMarkers(70, 'E', 'e');
  SetMarkers(2, 'M', 'm');
  for (int i = 0; i < 70; ++i) SetList(2 + 2 * i, {});
  ASSERT_EQ(rig_.dev().RxDirectory(), 1);
  EXPECT_EQ(rig_.dev().entryCount, 64);
  EXPECT_EQ(rig_.dev().usedBlocks, 2 + 140);
  EXPECT_EQ(rig_.dev().entries[1].isMp3, 1);
  EXPECT_EQ(rig_.dev().entries[2].isMp3, 0);
  EXPECT_EQ(rig_.dev().entries[63].firstBlock, 0);
}

TEST_F(HostileTest, PairsThatAreNoMarkers) {
  SetMap(2, 'M');
  SetMap(3, 'e');  // mixed letters
  SetMap(5, 'E');  // odd position
  SetMap(6, 'E');
  SetMap(7, 'e');
  SetMap(9, 'm');
  SetMap(10, 0x00);
  SetMap(13, 'M');  // a whole pair, but at an odd position
  SetMap(14, 'm');
  SetList(2, {2, 3});  // entry 0's blocks follow from its number, not the marker's place
  ASSERT_EQ(rig_.dev().RxDirectory(), 1);
  EXPECT_EQ(rig_.dev().entryCount, 1);
  EXPECT_EQ(rig_.dev().usedBlocks, 2 + 9);
  EXPECT_EQ(rig_.dev().badBlocks, 1);
  EXPECT_EQ(rig_.dev().blockLinks[2], 3);
}

TEST_F(HostileTest, ListedBlockOutsideTheTableIsCorrupt) {
  std::vector<int> late(300, 400);
  late[290] = 0x2000;  // in the list's second sector
  const std::vector<int> lists[] = {{2, 3, 0x2000}, late, {2, 3, 0xFFFF}};
  for (const std::vector<int>& list : lists) {
    SCOPED_TRACE(list.size());
    SetMarkers(1, 'E', 'e');
    SetList(2, list);
    rig_.dev().SetError(0, "%s", "");
    ExpectCorrupt(rig_.dev().RxDirectory());
  }
  rig_.FillBlock(2, 0xFF);  // what a fresh format leaves
  ExpectCorrupt(rig_.dev().RxDirectory());
}

TEST_F(HostileTest, ListThatFillsTheBlockAndLoops) {
  // All 16 sectors full, no end word, and the same ten blocks over and over.
  SetMarkers(1, 'M', 'm');
  std::vector<int> list = {2, 3};
  while (list.size() < 4096) list.push_back(300 + static_cast<int>(list.size() % 10));
  SetList(2, list);
  ASSERT_EQ(rig_.dev().RxDirectory(), 1);
  MPManDevice& d = rig_.dev();
  EXPECT_EQ(d.entries[0].firstBlock, 302);
  EXPECT_EQ(d.blockMap[309], kListedInUse);
  EXPECT_EQ(d.blockMap[310], kFree);
  EXPECT_EQ(ChainLength(d.blockLinks, d.entries[0].firstBlock, kMaxBlocks), kChainCorrupt);

  EXPECT_EQ(d.entries[0].fault.kind, kFaultBlockListedTwice);
  EXPECT_EQ(d.entries[0].fault.block, 302);

  // The link table loops, the stored list does not: it is written back as it was read, and
  // its blocks count as held.
  ExpectWrittenAsRead();
  EXPECT_EQ(d.BlockInAnyChain(305), 1);
  EXPECT_EQ(d.BlockInAnyChain(310), 0);
  // The entry can be deleted: each of its ten blocks is freed once.
  const std::int32_t used = d.usedBlocks;
  ASSERT_EQ(d.DeleteEntry(d.entries[0].name), 1);
  EXPECT_EQ(d.entryCount, 0);
  for (int b = 300; b < 310; ++b) EXPECT_EQ(d.blockMap[b], kFree) << b;
  EXPECT_EQ(d.usedBlocks, used - 10);
  EXPECT_EQ(d.TxDirectory(), 1);
}

TEST_F(HostileTest, CrossLinkedListsMakeAChainTooLongToList) {
  // Entry 0 lists as many blocks as a header block can hold; entry 1 lists one block and
  // then entry 0's first, so its chain runs on through all of entry 0's blocks.
  SetMarkers(2, 'E', 'e');
  std::vector<int> full = {2, 3};
  for (int b = 8191; full.size() < 4096; --b) full.push_back(b);
  SetList(2, full);
  SetList(4, {4, 5, 200, 8191});
  SetName(5, "long");
  ASSERT_EQ(rig_.dev().RxDirectory(), 1);
  MPManDevice& d = rig_.dev();
  EXPECT_EQ(ChainLength(d.blockLinks, d.entries[0].firstBlock, MaxListedDataBlocks(8192)), 4094);
  EXPECT_EQ(ChainLength(d.blockLinks, d.entries[1].firstBlock, kMaxBlocks), 4095);

  EXPECT_EQ(d.entries[0].fault.kind, kFaultBeyondMedium);
  EXPECT_EQ(d.entries[1].fault.kind, kFaultBeyondMedium);

  ExpectWrittenAsRead();
  // Deleting the long one frees its own block only; entry 0 keeps every block it lists.
  ASSERT_EQ(d.DeleteEntry("long"), 1);
  EXPECT_EQ(d.entryCount, 1);
  EXPECT_EQ(d.blockMap[200], kFree);
  EXPECT_EQ(d.blockMap[8191], kListedInUse);
  EXPECT_EQ(ChainLength(d.blockLinks, d.entries[0].firstBlock, kMaxBlocks), 4094);
  const Bytes kept = HeaderData(2, 8192);
  ASSERT_EQ(d.TxDirectory(), 1) << d.GetErrorText();
  EXPECT_EQ(HeaderData(2, 8192), kept);
}

// Five lists that fill their header blocks name 20,470 blocks in all, more than the record
// keeps; a write would lose some of them, so none is made, and the player stays as it was.
TEST_F(HostileTest, ListsTooLongToKeepAreNeverWritten) {
  SetMarkers(5, 'E', 'e');
  for (int k = 0; k < 5; ++k) {
    std::vector<int> list = {2 + 2 * k, 3 + 2 * k};
    while (list.size() < 4096) list.push_back(300 + static_cast<int>(list.size() % 7));
    SetList(2 + 2 * k, list);
  }
  MPManDevice& d = rig_.dev();
  ASSERT_EQ(d.RxDirectory(), 1);
  EXPECT_EQ(d.entryCount, 5);
  EXPECT_EQ(d.listsNotKept, 1);
  const std::uint64_t before = rig_.sim().accessCount();
  ExpectCorrupt(d.TxDirectory());
  EXPECT_EQ(rig_.sim().accessCount(), before);
}

class LargeHostileTest : public HostileTest {
 protected:
  LargeHostileTest() : HostileTest(true, 200) {}
};

TEST_F(LargeHostileTest, ListedNumberBelowTheOffsetIsCorrupt) {
  SetMarkers(1, 'E', 'e');
  SetList(2, {0x3002, 0x3003, 0x0005});
  ExpectCorrupt(rig_.dev().RxDirectory());
  SetList(2, {0x3002, 0x3003, 0x3005});
  ASSERT_EQ(rig_.dev().RxDirectory(), 1);
  EXPECT_EQ(rig_.dev().entries[0].firstBlock, 5);
}

// 0x3000 is block 0, the map, and no data block; its chain ends there.
TEST_F(LargeHostileTest, BlockZeroListedAsDataIsUnsound) {
  SetMarkers(1, 'E', 'e');
  SetList(2, {0x3002, 0x3003, 0x3000});
  ASSERT_EQ(rig_.dev().RxDirectory(), 1);
  EXPECT_EQ(rig_.dev().entries[0].fault.kind, kFaultDirectoryBlock);
  EXPECT_EQ(rig_.dev().entries[0].fault.block, 0);
}

// An in-memory directory that a damaged read left behind is never written, not even block 0.
TEST(CorruptWrite, RefusedBeforeTheFirstBlock) {
  struct Case {
    const char* what;
    int large;
    void (*spoil)(MPManDevice&);
  };
  const Case cases[] = {
      {"loop", 0, [](MPManDevice& d) { d.blockLinks[4093] = 4095; }},
      {"link past the table", 0, [](MPManDevice& d) { d.blockLinks[4093] = 0x2000; }},
      {"first block past the table", 0, [](MPManDevice& d) { d.entries[1].firstBlock = 9000; }},
      {"negative first block", 0, [](MPManDevice& d) { d.entries[1].firstBlock = -1; }},
      {"one block more than a header block lists", 0,
       [](MPManDevice& d) {
         for (int b = 4095; b > 1; --b) d.blockLinks[b] = static_cast<std::uint16_t>(b - 1);
         d.blockLinks[1] = 0;  // 4095 -> ... -> 1: 4095 blocks
       }},
      {"too many entries", 0, [](MPManDevice& d) { d.entryCount = 65; }},
      {"medium larger than the map", 0, [](MPManDevice& d) { d.totalBlocks = 8193; }},
      // 8191 blocks would make 8193 words: past the end of the largest block buffer.
      {"large: every block in one chain", 1,
       [](MPManDevice& d) {
         d.entries[0].firstBlock = 8191;
         for (int b = 8191; b > 1; --b) d.blockLinks[b] = static_cast<std::uint16_t>(b - 1);
         d.blockLinks[1] = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimRig rig(c.large ? 200 : 4096, c.large != 0, false);
    DirectoryBuilder b(rig.dev());
    b.Blank(c.large ? 200 : 4096);
    b.Add("a", 0, 10, {4095, 4094, 4093});
    b.Add("b", 1, 10, {4092});
    c.spoil(rig.dev());
    const std::uint64_t before = rig.sim().accessCount();
    EXPECT_EQ(rig.dev().TxDirectory(), 0);
    EXPECT_EQ(rig.dev().GetErrorCode(), err::kCorrupt);
    EXPECT_EQ(rig.sim().accessCount(), before);
  }
}

}  // namespace
}  // namespace mpman::test
