// The directory check on what the map says beside the lists, and the rule for names that a PC
// can take. The damaged entries themselves are in tests/transfer/damaged_entry_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/directory_check.h"
#include "tests/device/sim_rig.h"

namespace mpman::test {
namespace {

using namespace layout;

std::vector<std::string> Lines(MPManDevice& d) {
  auto report = std::make_unique<DirectoryReport>();
  EXPECT_EQ(CheckDirectory(d, report.get()), 1) << d.GetErrorText();
  std::vector<std::string> lines;
  for (int i = 0; i < report->count; ++i) {
    char text[200];
    lines.emplace_back(DescribeFinding(report->findings[i], d, text, sizeof text));
  }
  return lines;
}

// Two entries written whole, then the stored map changed behind their backs.
class MapCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    DirectoryBuilder b(rig_.dev());
    b.Blank(1000);
    b.Add("one.mp3", 1, 9000, {999, 998});
    b.Add("two", 0, 100, {997});
    ASSERT_EQ(rig_.dev().TxDirectory(), 1);
  }
  void SetMap(int p, std::uint8_t value) { rig_.sim().SectorData(0, p / 512)[p % 512] = value; }

  SimRig rig_{1000, false, false};
};

TEST_F(MapCheckTest, AWrittenDirectoryIsSound) {
  EXPECT_EQ(Lines(rig_.dev()), std::vector<std::string>{});
}

TEST_F(MapCheckTest, ListedBlocksMarkedFreeAndUsedBlocksNoFileHolds) {
  SetMap(998, kFree);
  for (int p = 500; p < 504; ++p) SetMap(p, 'm');
  SetMap(600, 'e');
  SetMap(700, kBad);  // bad blocks are no finding
  SetMap(6, 'E');     // a marker of no entry, beside the two entries' own blocks 2 to 5
  EXPECT_EQ(Lines(rig_.dev()),
            (std::vector<std::string>{
                "entry 1 'one.mp3': block 998 is marked free or bad in the map (1 block)",
                "block 6 is marked used but no file holds it",
                "blocks 500 to 503 are marked used but no file holds them (4 blocks)",
                "block 600 is marked used but no file holds it"}));
}

// The marker makes an entry an MP3 file; its data blocks' letters were written with it. Only
// letters that all give the other type are a finding: one odd letter proves nothing.
TEST_F(MapCheckTest, AMarkerOfTheOtherTypeThanEveryDataBlock) {
  SetMap(999, 'e');
  SetMap(998, 'e');
  SetMap(997, 'm');
  EXPECT_EQ(Lines(rig_.dev()),
            (std::vector<std::string>{
                "entry 1 'one.mp3': its marker calls it an MP3 file, but the map marks its 2 data "
                "blocks as not MP3",
                "entry 2 'two': its marker calls it a file other than MP3, but the map marks its 1 "
                "data block as MP3"}));
  SetMap(998, 'm');
  SetMap(997, 'e');
  EXPECT_EQ(Lines(rig_.dev()), std::vector<std::string>{});
}

TEST_F(MapCheckTest, ADirectoryTooDamagedToReadIsNoReport) {
  rig_.FillBlock(2, 0xFF);  // a list of 0xFFFF words: no block number at all
  auto report = std::make_unique<DirectoryReport>();
  EXPECT_EQ(CheckDirectory(rig_.dev(), report.get()), 0);
  EXPECT_EQ(rig_.dev().GetErrorCode(), 8);
}

TEST(PortableFileName, FollowsWindowsRules) {
  const struct {
    const char* name;
    bool portable;
  } cases[] = {
      {"song.mp3", true},
      {"Track 01 - A.mp3", true},
      {"\xE9t\xE9.mp3", true},
      {"console.mp3", true},
      {"com0.txt", true},
      {"lpt10", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"a:b", false},
      {"what?.mp3", false},
      {"a*b", false},
      {"a\"b", false},
      {"a<b>", false},
      {"a|b", false},
      {"tab\there", false},
      {"dot.", false},
      {"blank ", false},
      {"CON", false},
      {"nul.mp3", false},
      {"Aux.txt", false},
      {"com1", false},
      {"LPT9.mp3", false},
      {"prn", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPortableFileName(c.name), c.portable) << c.name;
}

}  // namespace
}  // namespace mpman::test
