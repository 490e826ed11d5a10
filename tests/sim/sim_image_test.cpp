// The simulator's image files: the fresh player's layout, saving and loading, refused images.
#include <gtest/gtest.h>
#include <algorithm>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/sim_player.h"
#include "tests/sim/raw_host.h"
#include "tests/sim/sim_fixture.h"

namespace mpman::test {
namespace {

// One fresh player to create. The bad list holds block numbers counted from 0, and spareWord is
// stored high byte first.
struct FreshCase {
  const char* name;
  int blocks;
  bool large;
  std::vector<int> bad;
  std::uint16_t spareWord;
};

class FreshImageTest : public testing::TestWithParam<FreshCase> {};

// Rebuilds the expected flash from the options alone and compares it with the player's memory,
// then with the file. Block 0's data is a map with one byte per block number: 0xFF for a good
// block, 0x00 for a bad one and 0xCC past the last block.
TEST_P(FreshImageTest, HoldsTheMapTheTailAndTheSpareWordsAndIsErasedElsewhere) {
  const FreshCase& c = GetParam();
  TempImage image;
  sim::SimOptions options;
  options.image = image.path();
  options.blocks = c.blocks;
  options.large = c.large;
  options.bad = c.bad;
  options.spareWord = c.spareWord;
  auto player = MakeSim(options);
  ASSERT_NE(player, nullptr);
  const int spb = c.large ? 32 : 16;
  ASSERT_EQ(player->blockCount(), c.blocks);
  ASSERT_EQ(player->sectorsPerBlock(), spb);
  // Large players number their blocks from 0x3000 in commands, while SectorData and SectorSpare
  // take the number without that base.
  EXPECT_EQ(player->blockBase(), c.large ? 0x3000 : 0);

  std::vector<bool> bad(static_cast<std::size_t>(c.blocks));
  for (int b : c.bad) bad[static_cast<std::size_t>(b)] = true;
  for (int s = 0; s < spb; ++s) {
    const std::uint8_t* data = player->SectorData(0, s);
    for (int i = 0; i < 512; ++i) {
      const int p = s * 512 + i;
      // The count is tested first, so bad is never indexed past its end. With 1000 blocks,
      // positions 1000 and up are the 0xCC tail.
      const int expected = p >= c.blocks ? 0xCC : bad[static_cast<std::size_t>(p)] ? 0x00 : 0xFF;
      ASSERT_EQ(data[i], expected) << "map position " << p;
    }
    std::vector<std::uint8_t> spare(16, 0xCC);
    // The division rounds down, so just the sectors completely filled by the map carry the spare
    // word. For 1000 blocks that is sector 0 alone: sector 1 holds map bytes 512 to 999 and a
    // tail, and its spare stays 0xCC.
    if (s < c.blocks / 512) {
      spare.assign(16, 0xFF);
      spare[0] = static_cast<std::uint8_t>(c.spareWord >> 8);
      spare[1] = static_cast<std::uint8_t>(c.spareWord);
    }
    const std::uint8_t* actual = player->SectorSpare(0, s);
    EXPECT_EQ(std::vector<std::uint8_t>(actual, actual + 16), spare) << "sector " << s;
  }
  const std::vector<std::uint8_t> flash = FlashBytes(*player);
  // Block 0 was checked above, so the search for bytes that are not erased starts after it.
  const std::size_t block0 = static_cast<std::size_t>(spb) * 528;
  // One search over the whole flash, not one assertion per byte: 64 MB images are checked too.
  const auto notErased = std::find_if(flash.begin() + static_cast<std::ptrdiff_t>(block0),
                                      flash.end(), [](std::uint8_t b) { return b != 0xFF; });
  EXPECT_EQ(notErased, flash.end()) << "byte " << (notErased - flash.begin()) << " not erased";
  // The new image is on disk at once, with the same bytes.
  EXPECT_EQ(image.Bytes(), flash);
  EXPECT_FALSE(image.TemporaryExists());
}

// The bad blocks include the last one of a player (999, 8191), where an index off by one would
// show. 8192 standard blocks fill all 16 map sectors and leave no tail, while the large geometry
// has 16 sectors of tail.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreshImageTest,
    testing::Values(FreshCase{"Standard4096", 4096, false, {}, 0xBEEF},
                    FreshCase{"Standard1000WithBadBlocks", 1000, false, {2, 700, 999}, 0x1234},
                    FreshCase{"Standard8192", 8192, false, {8191}, 0x00FF},
                    FreshCase{"Large8192", 8192, true, {1}, 0xA001},
                    FreshCase{"Large600", 600, true, {}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SimImage, WrittenSavedAndLoadedAgainIsByteIdentical) {
  TempImage image;
  auto player = MakeSim(image.path() + ",blocks=64,large=1");
  RawHost host(*player);
  const std::vector<std::uint8_t> bytes = RandomBytes(32 * 528, 11);
  // The command needs the large base, so this writes block 17 of the 64.
  ASSERT_TRUE(host.WriteBlock(0x3000 + 17, bytes.data(), 32));
  const std::vector<std::uint8_t> flash = FlashBytes(*player);
  player->Close();
  EXPECT_EQ(player->saveError(), "");
  EXPECT_EQ(image.Bytes(), flash);
  EXPECT_FALSE(image.TemporaryExists());

  // The file has 64 * 16896 bytes, which would also divide into 128 standard blocks, so large=1 is
  // given again.
  auto reloaded = MakeSim(image.path() + ",large=1,blocks=10");  // size wins over blocks
  EXPECT_EQ(reloaded->blockCount(), 64);
  EXPECT_EQ(FlashBytes(*reloaded), flash);
  std::string error;
  ASSERT_TRUE(reloaded->Save(&error)) << error;
  EXPECT_EQ(image.Bytes(), flash);
}

// The save writes through a temporary beside the image; a file of the user's that bears its
// name (IMAGE.tmp) is neither written nor removed: the next free name is taken.
TEST(SimImage, ASaveLeavesAFileOfTheTemporarysNameAlone) {
  TempImage image;
  // The file is made before the player, so both the save at creation and the one in Close find the
  // name taken. It must come after TempImage, whose constructor removes that name.
  const std::string mine = image.path() + ".tmp";
  { std::ofstream(mine) << "the user's own"; }
  auto player = MakeSim(image.path() + ",blocks=64");
  RawHost host(*player);
  const std::vector<std::uint8_t> bytes = RandomBytes(16 * 528, 12);
  ASSERT_TRUE(host.WriteBlock(17, bytes.data(), 16));
  const std::vector<std::uint8_t> flash = FlashBytes(*player);
  player->Close();
  EXPECT_EQ(player->saveError(), "");
  EXPECT_EQ(image.Bytes(), flash);
  std::ifstream kept(mine);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
  EXPECT_FALSE(std::ifstream(image.path() + ".tmp2").good());
}

// A save is detected by deleting the image first: if the file is back after Close, Close wrote it.
TEST(SimImage, CloseSavesOnlyWhenTheFlashChanged) {
  TempImage image;
  auto player = MakeSim(image.path() + ",blocks=16");
  RawHost host(*player);
  std::vector<std::uint8_t> sector(528);
  ASSERT_TRUE(host.ReadSector(0, 0, sector.data()));
  image.Remove();
  player->Close();
  EXPECT_FALSE(image.Exists());  // nothing was written: no save

  // The same player is opened again after Close, and this time a write makes the next Close save.
  ASSERT_EQ(player->Open(0x378), 1);
  const std::vector<std::uint8_t> block = RandomBytes(16 * 528, 4);
  ASSERT_TRUE(host.WriteBlock(3, block.data(), 16));
  player->Close();
  EXPECT_EQ(image.Bytes(), FlashBytes(*player));
}

TEST(SimImage, DestructionWithoutCloseLeavesTheImageAsItWas) {
  TempImage image;
  const std::vector<std::uint8_t> block = RandomBytes(16 * 528, 8);
  {
    auto player = MakeSim(image.path() + ",blocks=16");
    RawHost host(*player);
    ASSERT_TRUE(host.WriteBlock(5, block.data(), 16));
    // Creation had already written the file, so it is deleted here, after the block write. A file
    // found after the scope could come only from the destructor.
    image.Remove();
  }
  EXPECT_FALSE(image.Exists());
}

TEST(SimImage, FormatOfALoadedImageKeepsItsBadBlocksAndSpareWord) {
  TempImage image;
  // This player is destroyed at the end of the statement, leaving the image saved at creation. The
  // next line repeats none of the options, so the block count and bad blocks must come from the
  // file.
  MakeSim(image.path() + ",blocks=32,bad=7+30,spare=0x5AA5");
  auto player = MakeSim(image.path());
  RawHost host(*player);
  ASSERT_TRUE(host.StartFormat(0x43));
  // Await gives the number of polls, or -1 when the status never came, so a positive result means
  // the format finished.
  ASSERT_GT(host.Await(0x70), 0);
  const std::uint8_t* map = player->SectorData(0, 0);
  EXPECT_EQ(map[7], 0x00);
  EXPECT_EQ(map[30], 0x00);
  EXPECT_EQ(map[8], 0xFF);
  // Position 32 is the first past the 32 blocks, so it belongs to the tail.
  EXPECT_EQ(map[32], 0xCC);
  EXPECT_EQ(player->violationCount(), 0u);
}

// A start that Create must refuse. The options text is appended to the image path, so it begins
// with a comma unless empty.
struct RefusedCase {
  const char* name;
  std::size_t fileBytes;  // 0: no file
  const char* options;
  const char* expected;  // part of the error
};

class RefusedImageTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedImageTest, IsAnErrorThatSaysWhy) {
  const RefusedCase& c = GetParam();
  TempImage image;
  if (c.fileBytes > 0) {
    std::FILE* file = std::fopen(image.path().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::vector<std::uint8_t> bytes(c.fileBytes, 0xFF);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  sim::SimOptions options;
  std::string error;
  // Parsing has to succeed, which shows that the refusal comes from Create, where the options meet
  // the file's size or the block count.
  ASSERT_TRUE(sim::ParseSimOptions(image.path() + c.options, &options, &error)) << error;
  EXPECT_EQ(sim::SimPlayer::Create(options, &error), nullptr);
  EXPECT_NE(error.find(c.expected), std::string::npos) << error;
}

// Each value lies just past a limit: 25345 is three blocks of 8448 plus one byte, three standard
// blocks are one and a half large ones, and block 100 is the first beyond 0 to 99.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedImageTest,
    testing::Values(
        RefusedCase{"NotWholeBlocks", 3 * 8448 + 1, "", "size 25345 is not a whole number"},
        RefusedCase{"NotWholeLargeBlocks", 3 * 8448, ",large=1", "blocks of 16896 bytes"},
        RefusedCase{"MoreThan8192Blocks", 8193ull * 8448, "", "size 69214464"},
        RefusedCase{"BadBlockBeyondTheCount", 0, ",blocks=100,bad=100", "'bad': block 100"},
        RefusedCase{"BadBlockBeyondALoadedImage", 2 * 8448, ",bad=2", "'bad': block 2"},
        RefusedCase{"WriteFaultBeyondTheCount", 0, ",blocks=100,wcut=100", "'wcut': block 100"}),
    [](const auto& p) { return std::string(p.param.name); });

// A new image is written during creation, so the missing folder is reported by Create and not by a
// later save.
TEST(SimImage, AnImageInAMissingFolderCannotBeCreated) {
  sim::SimOptions options;
  options.image = testing::TempDir() + "no_such_folder_for_mpman/player.img";
  std::string error;
  EXPECT_EQ(sim::SimPlayer::Create(options, &error), nullptr);
  EXPECT_NE(error.find("cannot open for writing"), std::string::npos) << error;
}

}  // namespace
}  // namespace mpman::test
