// What TxDirectory leaves on the player, byte by byte, read from the saved image file.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/device/sim_rig.h"

namespace mpman::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Repeat(std::uint8_t value, int count) {
  return Bytes(static_cast<std::size_t>(count), value);
}
Bytes Slice(const Bytes& bytes, int from, int count) {
  return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}
Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

class LayoutTest : public testing::Test {
 protected:
  void Write() {
    ASSERT_EQ(rig_.dev().TxDirectory(), 1) << rig_.dev().GetErrorText();
    rig_.ExpectNoViolations();
  }
  void SetUp() override {
    DirectoryBuilder(rig_.dev()).Blank(4096);
    rig_.dev().mapSpareWord = 0x1234;
  }
  SimRig rig_{4096};
  DirectoryBuilder build_{rig_.dev()};
};

TEST_F(LayoutTest, MapCarriesBadBlocksMarkersAndChainLetters) {
  build_.MarkBad(6);  // lies under entry 2's header marker
  build_.MarkBad(200);
  build_.MarkBad(4092);
  build_.Add("a.txt", 0, 9000, {4095, 4094});
  build_.Add("b.mp3", 1, 100, {4093});
  build_.Add("c.txt", 0, 0, {});
  // A chain through a block that already holds a letter or is bad keeps that byte.
  build_.Add("d.mp3", 1, 3 * 8192, {4091, 3, 200});
  rig_.dev().blockMap[200] = layout::kBad;
  rig_.dev().blockMap[1] = layout::kFree;  // block 1 stays free on the player
  Write();

  Bytes expected = Repeat(0xCC, 8192);
  for (int p = 0; p < 4096; ++p) expected[p] = 0xFF;
  const std::string markers = "EeMmEeMm";
  for (std::size_t i = 0; i < markers.size(); ++i) expected[2 + i] = markers[i];
  expected[200] = 0x00;
  expected[4092] = 0x00;
  expected[4095] = 'e';
  expected[4094] = 'e';
  expected[4093] = 'm';
  expected[4091] = 'm';
  EXPECT_EQ(rig_.Image().BlockData(0), expected);
}

TEST_F(LayoutTest, NoEntriesWritesBlockZeroOnly) {
  build_.MarkBad(5);
  for (int b = 2; b < 8; ++b) rig_.FillBlock(b, 0x5A);
  Write();

  ImageFile image = rig_.Image();
  Bytes map = image.BlockData(0);
  Bytes expected = Repeat(0xFF, 130);
  expected[5] = 0x00;
  EXPECT_EQ(Slice(map, 0, 130), expected);
  // The directory blocks of unused positions are neither written nor cleared.
  for (int b = 2; b < 8; ++b) {
    EXPECT_EQ(image.BlockData(b), Repeat(0x5A, 8192)) << b;
    EXPECT_EQ(image.BlockSpares(b), Repeat(0x5A, 256)) << b;
  }
}

struct SpareCase {
  int blocks;
  int carrying;  // sectors of block 0 whose spare area carries the word
};
void PrintTo(const SpareCase& c, std::ostream* os) {
  *os << c.blocks << " blocks";
}

class MapSpareTest : public testing::TestWithParam<SpareCase> {};

TEST_P(MapSpareTest, SectorsBelowTheMapLengthCarryTheWord) {
  const SpareCase c = GetParam();
  // The full-size medium stays in memory; the others go through the image file.
  const bool file = c.blocks <= 4096;
  SimRig rig(c.blocks, false, file);
  DirectoryBuilder(rig.dev()).Blank(c.blocks);
  rig.dev().mapSpareWord = 0xA55A;
  ASSERT_EQ(rig.dev().TxDirectory(), 1);
  rig.ExpectNoViolations();

  Bytes spares;
  Bytes map;
  if (file) {
    ImageFile image = rig.Image();
    spares = image.BlockSpares(0);
    map = image.BlockData(0);
  } else {
    for (int s = 0; s < 16; ++s) {
      const std::uint8_t* spare = rig.sim().SectorSpare(0, s);
      spares.insert(spares.end(), spare, spare + 16);
      const std::uint8_t* data = rig.sim().SectorData(0, s);
      map.insert(map.end(), data, data + 512);
    }
  }
  Bytes carrying = {0xA5, 0x5A};
  carrying.resize(16, 0xFF);
  for (int s = 0; s < 16; ++s) {
    EXPECT_EQ(Slice(spares, 16 * s, 16), s < c.carrying ? carrying : Repeat(0xCC, 16)) << s;
  }
  const int cc = static_cast<int>(std::count(map.begin(), map.end(), 0xCC));
  EXPECT_EQ(cc, 8192 - c.blocks);
}

INSTANTIATE_TEST_SUITE_P(Cases, MapSpareTest,
                         testing::Values(SpareCase{4096, 8}, SpareCase{1000, 1}, SpareCase{511, 0},
                                         SpareCase{8192, 16}));

TEST_F(LayoutTest, HeaderBlocksListTheirChainsAndNameTheInfoBlock) {
  build_.Add("one", 0, 9000, {4095, 4093});
  build_.Add("two", 1, 10, {4094});
  Write();
  ImageFile image = rig_.Image();

  Bytes list = Words({2, 3, 4095, 4093});
  list.resize(8192, 0x00);
  EXPECT_EQ(image.BlockData(2), list);
  list = Words({4, 5, 4094});
  list.resize(8192, 0x00);
  EXPECT_EQ(image.BlockData(4), list);

  Bytes spare = Repeat(0x00, 256);
  spare[1] = 5;
  spare[11] = 5;
  EXPECT_EQ(image.BlockSpares(4), spare);  // other sectors' spare areas are zero
}

TEST(HeaderLayout, ListThatFillsTheHeaderBlockHasNoEndWord) {
  SimRig rig(4300, false, false);
  DirectoryBuilder b(rig.dev());
  b.Blank(4300);
  std::vector<int> chain = Down(4299, 4094);  // exactly as many as a header block lists
  b.Add("full", 0, 4094 * 8192, chain);
  ASSERT_EQ(rig.dev().TxDirectory(), 1) << rig.dev().GetErrorText();

  std::vector<int> words = {2, 3};
  words.insert(words.end(), chain.begin(), chain.end());
  const Bytes expected = Words(words);
  Bytes got;
  for (int s = 0; s < 16; ++s) {
    const std::uint8_t* data = rig.sim().SectorData(2, s);
    got.insert(got.end(), data, data + 512);
  }
  EXPECT_EQ(got, expected);

  // And it reads back whole: the block's end ends the list.
  ASSERT_EQ(rig.dev().RxDirectory(), 1);
  EXPECT_EQ(ChainOf(rig.dev(), rig.dev().entries[0].firstBlock), chain);
}

TEST_F(LayoutTest, InfoRecordFieldByField) {
  build_.Add("x.dat", 0, 5, {4000});
  build_.Add("Track 01.mp3", 1, 20000, {4095, 4094, 4093});
  Write();
  ImageFile image = rig_.Image();

  EXPECT_EQ(image.BlockData(5), Repeat(0x00, 8192));
  const Bytes record = image.BlockSpares(5);
  EXPECT_EQ(Slice(record, 0, 4), (Bytes{'m', 'p', '3', 0}));
  EXPECT_EQ(Slice(record, 4, 2), (Bytes{0x00, 0x03}));   // block count
  EXPECT_EQ(Slice(record, 6, 2), (Bytes{0x00, 0x04}));   // header block
  EXPECT_EQ(Slice(record, 8, 2), (Bytes{0x00, 0x05}));   // info block
  EXPECT_EQ(Slice(record, 10, 2), (Bytes{0x0F, 0xFF}));  // first data block
  EXPECT_EQ(Slice(record, 12, 4), (Bytes{0x01, 0x00, 0x01, 0x00}));
  EXPECT_EQ(Slice(record, 16, 4), (Bytes{0x00, 0x00, 0x4E, 0x20}));  // 20000
  Bytes name = Text("Track 01.mp3");
  name.resize(236, 0x00);
  EXPECT_EQ(Slice(record, 20, 236), name);

  EXPECT_EQ(Slice(image.BlockSpares(3), 0, 4), (Bytes{'e', 'x', 't', 0}));
}

TEST_F(LayoutTest, EntryWithoutDataBlocksAndLongNames) {
  const std::string longName(300, 'n');
  build_.Add(longName.c_str(), 0, 0, {});
  Write();
  ImageFile image = rig_.Image();

  Bytes list = Words({2, 3});
  list.resize(8192, 0x00);
  EXPECT_EQ(image.BlockData(2), list);
  const Bytes record = image.BlockSpares(3);
  EXPECT_EQ(Slice(record, 10, 2), (Bytes{0x00, 0x00}));  // first data block: offset + 0
  Bytes name = Repeat('n', 235);
  name.push_back(0x00);  // the field's last byte
  EXPECT_EQ(Slice(record, 20, 236), name);
}

TEST(LargeLayout, EveryNumberCarriesTheOffset) {
  SimRig rig(600, true);
  DirectoryBuilder b(rig.dev());
  b.Blank(600);
  b.Add("big.mp3", 1, 16384 + 1, {599, 597});
  rig.dev().mapSpareWord = 0x0102;
  ASSERT_EQ(rig.dev().TxDirectory(), 1) << rig.dev().GetErrorText();
  rig.ExpectNoViolations();
  ImageFile image = rig.Image();

  const Bytes map = image.BlockData(0);
  ASSERT_EQ(map.size(), 16384u);
  EXPECT_EQ(Slice(map, 0, 6), (Bytes{0xFF, 0xFF, 'M', 'm', 0xFF, 0xFF}));
  EXPECT_EQ(map[599], 'm');
  EXPECT_EQ(map[598], 0xFF);
  EXPECT_EQ(Slice(map, 600, 16384 - 600), Repeat(0xCC, 16384 - 600));
  const Bytes mapSpares = image.BlockSpares(0);
  Bytes carrying = {0x01, 0x02};
  carrying.resize(16, 0xFF);
  EXPECT_EQ(Slice(mapSpares, 0, 16), carrying);
  EXPECT_EQ(Slice(mapSpares, 16, 496), Repeat(0xCC, 496));

  Bytes list = Words({0x3002, 0x3003, 0x3000 + 599, 0x3000 + 597});
  list.resize(16384, 0x00);
  EXPECT_EQ(image.BlockData(2), list);
  Bytes headerSpare = Repeat(0x00, 512);
  headerSpare[0] = headerSpare[10] = 0x30;
  headerSpare[1] = headerSpare[11] = 0x03;
  EXPECT_EQ(image.BlockSpares(2), headerSpare);

  const Bytes record = image.BlockSpares(3);
  ASSERT_EQ(record.size(), 512u);
  EXPECT_EQ(Slice(record, 0, 20),
            (Bytes{'m',  'p',  '3',  0,    0x00, 0x02, 0x30, 0x02, 0x30, 0x03,
                   0x32, 0x57, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x01}));
  EXPECT_EQ(Slice(record, 256, 256), Repeat(0x00, 256));
}

// Deleting and reordering move the directory blocks on the next write; the chains stay.
class EditThenWriteTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    build_.Add("first.mp3", 1, 100, {4095});
    build_.Add("second.txt", 0, 100, {4094});
    build_.Add("third.mp3", 1, 100, {4093});
    Write();
  }
  std::vector<int> ListOf(const ImageFile& image, int header) {
    const Bytes data = image.BlockData(header);
    std::vector<int> words;
    for (int w = 0; w < 4096 && (data[2 * w] | data[2 * w + 1]) != 0; ++w) {
      words.push_back(data[2 * w] << 8 | data[2 * w + 1]);
    }
    return words;
  }
};

TEST_F(EditThenWriteTest, DeletingTheFirstEntryMovesTheOthersDown) {
  ASSERT_EQ(rig_.dev().DeleteEntry("first.mp3"), 1);
  Write();
  ImageFile image = rig_.Image();

  const Bytes map = image.BlockData(0);
  EXPECT_EQ(Slice(map, 2, 6), (Bytes{'E', 'e', 'M', 'm', 0xFF, 0xFF}));
  EXPECT_EQ(map[4095], 0xFF);
  EXPECT_EQ(map[4094], 'e');
  EXPECT_EQ(ListOf(image, 2), (std::vector<int>{2, 3, 4094}));
  EXPECT_EQ(ListOf(image, 4), (std::vector<int>{4, 5, 4093}));
  // The old last position's blocks are left as they were, only marked free.
  EXPECT_EQ(ListOf(image, 6), (std::vector<int>{6, 7, 4093}));
  Bytes name = Text("third.mp3");
  EXPECT_EQ(Slice(image.BlockSpares(5), 20, 9), name);
}

TEST_F(EditThenWriteTest, ReorderedEntriesTakeTheirNewPositions) {
  const std::uint32_t positions[] = {2, 0, 1};
  ASSERT_EQ(rig_.dev().ReorderEntries(positions, 3), 1);
  Write();
  ImageFile image = rig_.Image();

  EXPECT_EQ(Slice(image.BlockData(0), 2, 6), (Bytes{'M', 'm', 'M', 'm', 'E', 'e'}));
  EXPECT_EQ(ListOf(image, 2), (std::vector<int>{2, 3, 4093}));
  EXPECT_EQ(ListOf(image, 4), (std::vector<int>{4, 5, 4095}));
  EXPECT_EQ(ListOf(image, 6), (std::vector<int>{6, 7, 4094}));
  EXPECT_EQ(Slice(image.BlockSpares(7), 20, 10), Text("second.txt"));
}

}  // namespace
}  // namespace mpman::test

namespace mpman::test {
namespace {

// Every block is written and verified alone, in a fixed order (the entries' blocks, then block
// 0), so a failure leaves the blocks before it written and those from it on as they were: the
// old map and markers stay until the very last block.
TEST(WriteOrder, AFailureLeavesTheEarlierBlocksWritten) {
  auto setUp = [](SimRig& rig) {
    DirectoryBuilder b(rig.dev());
    b.Blank(1000);
    b.Add("one", 0, 10, {999});
    b.Add("two", 1, 10, {998});
    for (int block = 2; block < 6; ++block) rig.FillBlock(block, 0x5A);
  };
  // Every block costs the same register accesses on the wire; measure one.
  SimRig probe(1000, false, false);
  DirectoryBuilder(probe.dev()).Blank(1000);
  const std::uint64_t start = probe.sim().accessCount();
  ASSERT_EQ(probe.dev().TxDirectory(), 1);
  const long perBlock = static_cast<long>(probe.sim().accessCount() - start);

  // The player dies right after entry 1's header block: its info block and block 0 are never
  // written.
  SimRig rig(1000, false, false, static_cast<long>(start) + 3 * perBlock);
  setUp(rig);
  EXPECT_EQ(rig.dev().TxDirectory(), 0);
  EXPECT_EQ(rig.dev().GetErrorCode(), 6);
  EXPECT_STREQ(rig.dev().GetErrorText(), "too many retries for tx block");

  EXPECT_EQ(rig.sim().SectorData(0, 0)[2], 0xFF);  // block 0: the old map, no markers
  EXPECT_EQ(rig.sim().SectorData(0, 0)[4], 0xFF);
  EXPECT_EQ(rig.sim().SectorData(2, 0)[1], 2);           // entry 0's header block
  EXPECT_EQ(rig.sim().SectorSpare(3, 1)[3], 10);         // entry 0's info block: size
  EXPECT_EQ(rig.sim().SectorData(4, 0)[5], 998 & 0xFF);  // entry 1's header block
  for (int s = 0; s < 16; ++s) {
    EXPECT_EQ(rig.sim().SectorData(5, s)[0], 0x5A) << s;  // entry 1's info block: untouched
    EXPECT_EQ(rig.sim().SectorSpare(5, s)[0], 0x5A) << s;
  }

  // Without the cut the same directory is written whole.
  SimRig whole(1000, false, false);
  setUp(whole);
  EXPECT_EQ(whole.dev().TxDirectory(), 1);
  EXPECT_EQ(whole.sim().SectorData(5, 0)[0], 0x00);
  EXPECT_EQ(whole.sim().SectorData(0, 0)[4], 'M');
}

}  // namespace
}  // namespace mpman::test
