// Which blocks and sectors RxDirectory asks the player for: block 0 as one block, each header
// block sector by sector only as far as its list goes, each info block from sector 1 up to the
// sector that holds the end of the name. The commands are taken off the wire, so a reader that
// reads more (or less) than it should shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/port_io.h"
#include "tests/device/command_log.h"
#include "tests/device/sim_rig.h"
#include "tests/support/test_clock.h"

namespace mpman::test {
namespace {

struct Geo {
  const char* what;
  int large;
};
void PrintTo(const Geo& g, std::ostream* os) {
  *os << g.what;
}

class ReadSequenceTest : public testing::TestWithParam<Geo> {};

TEST_P(ReadSequenceTest, HeaderBlocksAreReadOnlyAsFarAsTheListGoes) {
  const int large = GetParam().large;
  SimRig rig(2000, large != 0, false);
  MPManDevice& d = rig.dev();
  const int spb = d.link.sectorsPerBlock;
  const unsigned offset = static_cast<unsigned>(d.link.blockOffset);
  DirectoryBuilder b(d);
  b.Blank(2000);
  // 253 data blocks end their list with the last word of sector 0; 254 need sector 1 for the
  // end word; 300 end inside sector 1.
  b.Add("three", 0, 3 * d.link.blockSize, Down(1999, 3));
  b.Add("two-five-three", 1, 10, Down(1990, 253));
  b.Add("two-five-four", 0, 10, Down(1700, 254));
  b.Add("none", 1, 0, {});
  b.Add("three-hundred", 0, 10, Down(1400, 300));
  ASSERT_EQ(d.TxDirectory(), 1) << d.GetErrorText();

  // Words after the end word are not part of the list, in its own sector or a later one:
  // a number that would be refused as corrupt proves that they are never looked at.
  const std::vector<std::uint8_t> corrupt = Words({0x2000 + static_cast<int>(offset)});
  rig.Poke(2, 0, 2 * 6, corrupt);  // entry 0: h, h + 1, three blocks, end word, then this
  rig.Poke(2, 1, 0, corrupt);
  rig.Poke(8, 0, 2 * 3, corrupt);  // entry 3: h, h + 1, end word, then this
  rig.Poke(8, spb - 1, 510, corrupt);

  CommandLog log(rig.sim());
  TestClock clock;
  d.Attach(&log, &clock);
  ASSERT_EQ(d.RxDirectory(), 1) << d.GetErrorText();
  rig.ExpectNoViolations();

  std::vector<Heard> expected = {{0x47, offset, -1}, {0x47, offset, -1}};
  const int headerSectors[] = {1, 1, 2, 1, 2};
  // Sector 1 holds the first 12 name bytes, so a name of 12 or more ends in sector 2.
  const int lastInfoSector[] = {1, 2, 2, 1, 2};
  for (int k = 0; k < 5; ++k) {
    const unsigned h = offset + 2 + 2 * static_cast<unsigned>(k);
    for (int s = 0; s < headerSectors[k]; ++s) {
      expected.insert(expected.end(), 2, Heard{0x45, h, s});  // each sector read twice
    }
    for (int s = 1; s <= lastInfoSector[k]; ++s) {
      expected.insert(expected.end(), 2, Heard{0x45, h + 1, s});
    }
  }
  EXPECT_EQ(log.heard(), expected);

  EXPECT_EQ(ChainOf(d, d.entries[0].firstBlock), Down(1999, 3));
  EXPECT_EQ(d.entries[3].firstBlock, 0);
  EXPECT_EQ(d.blockLinks[9], 0);
  EXPECT_EQ(ChainOf(d, d.entries[2].firstBlock), Down(1700, 254));
}

// Name fields as the player may hold them, and what the reader makes of each.
struct NameCase {
  const char* what;
  std::string written;  // the name TxDirectory stores
  // Record offset and bytes put over the info block's spare areas after the write.
  int pokeAt;
  std::string poke;
  int lastSector;  // the last info sector read, standard and large geometry
  int lastSectorLarge;
  std::string read;  // the name the entry gets; the field is zero beyond it
};

TEST_P(ReadSequenceTest, InfoBlocksAreReadOnlyUpToTheSectorThatHoldsTheNamesEnd) {
  const int large = GetParam().large;
  const std::string x235(235, 'x');
  // The record's offsets 16s .. 16s + 15 are sector s's spare area; the name starts at 20.
  const std::vector<NameCase> cases = {
      {"an empty name ends in sector 1", "", -1, "", 1, 1, ""},
      {"11 bytes end with the last byte of sector 1", "eleven.char", 32, "junk", 1, 1,
       "eleven.char"},
      {"12 bytes end in sector 2", "twelve.chars", -1, "", 2, 2, "twelve.chars"},
      {"bytes after the end in its own sector are not taken", "ab", 23, "ZZZZZZZZ", 1, 1, "ab"},
      {"bytes after the end in a later sector are not read", "song.mp3", 16 * 9, "JUNK", 1, 1,
       "song.mp3"},
      {"235 bytes end in sector 15", x235, -1, "", 15, 15, x235},
      // A field without an end: all 236 bytes are the name, as before; the large geometry's
      // zero bytes from offset 256 on end it in sector 16.
      {"a field without an end is read to its last sector", x235, 255, "q", 15, 16, x235 + "q"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    SimRig rig(300, large != 0, false);
    MPManDevice& d = rig.dev();
    const unsigned offset = static_cast<unsigned>(d.link.blockOffset);
    DirectoryBuilder b(d);
    b.Blank(300);
    b.Add(c.written.c_str(), 1, 12345, Down(299, 2));
    ASSERT_EQ(d.TxDirectory(), 1) << d.GetErrorText();
    for (std::size_t i = 0; i < c.poke.size(); ++i) {
      const int at = c.pokeAt + static_cast<int>(i);
      rig.sim().SectorSpare(3, at / kSectorSpareBytes)[at % kSectorSpareBytes] =
          static_cast<std::uint8_t>(c.poke[i]);
    }

    CommandLog log(rig.sim());
    TestClock clock;
    d.Attach(&log, &clock);
    std::memset(d.entries[0].name, 0x5A, sizeof d.entries[0].name);
    ASSERT_EQ(d.RxDirectory(), 1) << d.GetErrorText();
    rig.ExpectNoViolations();

    std::vector<Heard> infoSectors;
    for (const Heard& h : log.heard()) {
      if (h.block == offset + 3) infoSectors.push_back(h);
    }
    std::vector<Heard> expected;
    for (int s = 1; s <= (large ? c.lastSectorLarge : c.lastSector); ++s) {
      expected.insert(expected.end(), 2, Heard{0x45, offset + 3, s});
    }
    EXPECT_EQ(infoSectors, expected);

    char name[kNameBytes] = {};
    std::memcpy(name, c.read.data(), c.read.size());
    EXPECT_EQ(std::memcmp(d.entries[0].name, name, sizeof name), 0) << d.entries[0].name;
    EXPECT_EQ(d.entries[0].size, 12345);
    EXPECT_EQ(d.entries[0].blockCount, 12345 / d.link.blockSize + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, ReadSequenceTest,
                         testing::Values(Geo{"standard", 0}, Geo{"large", 1}),
                         [](const testing::TestParamInfo<Geo>& param) {
                           return std::string(param.param.what);
                         });

}  // namespace
}  // namespace mpman::test
