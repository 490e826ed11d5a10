// The link's register accesses, access by access, against sequences built from the tables.
#include <cstring>

#include "link/link_operations.h"
#include "tests/link/link_fixture.h"

namespace mpman::test {
namespace {

// Runs single raw transfers against a port that answers from a script, then compares the complete
// log with the sequence the script was built from. Because order and count are compared too, an
// extra poll or a missing register write fails a test even when the data arrives intact. The
// script must be in place before the call, and the geometry must be set before both, as it decides
// whether a block has 16 or 32 sectors.
TEST_F(LinkTest, SectorReadOfBlock1234Sector7) {
  SectorBytes bytes = PatternBlock(1, 9)[0];
  Wire w;
  ExpectSectorRead(w, 0x1234, 7, bytes);
  port_.Script(w);

  std::uint8_t data[512];
  std::uint8_t spare[16];
  ASSERT_EQ(dev().LinkResult(RxSectorRaw(dev().link, data, spare, 0x1234, 7)), 1);
  EXPECT_EQ(DescribeDifference(w.accesses(), port_.log()), "");
  EXPECT_EQ(std::memcmp(data, bytes.data.data(), 512), 0);
  EXPECT_EQ(std::memcmp(spare, bytes.spare.data(), 16), 0);
}

TEST_F(LinkTest, AddressesLoseBitsAboveWhatTheWireCarries) {
  // Only the low 16 bits of the block and the low 8 bits of the sector go out.
  Wire expected;
  ExpectSectorRead(expected, 0xABCD, 0x07, SectorBytes{});
  port_.Script(expected);
  std::uint8_t data[512];
  // 0x1ABCD loses its top bit and goes out as 0xABCD; sector 0x107 goes out as 0x07.
  ASSERT_EQ(dev().LinkResult(RxSectorRaw(dev().link, data, nullptr, 0x1ABCD, 0x107)), 1);
  EXPECT_EQ(DescribeDifference(expected.accesses(), port_.log()), "");
}

TEST_F(LinkTest, NullSpareStillClocksTheSpareBytes) {
  SectorBytes bytes = PatternBlock(1, 3)[0];
  Wire w;
  ExpectSectorRead(w, 0, 0, bytes);
  port_.Script(w);
  std::uint8_t data[512];
  // A null pointer only means that the 16 bytes are not stored. They still have to be clocked in,
  // or the closing handshake would be looked for in the middle of the sector.
  ASSERT_EQ(dev().LinkResult(RxSectorRaw(dev().link, data, nullptr, 0, 0)), 1);
  EXPECT_EQ(DescribeDifference(w.accesses(), port_.log()), "");
}

TEST_F(LinkTest, BlockCommandHeadersOfBlock3005) {
  std::vector<std::uint8_t> data(8192, 0);
  dev().LinkResult(TxBlockRaw(dev().link, data.data(), nullptr, 0,
                              0x3005));  // no player: stops at the first 0xB0
  Wire write;
  // The block number travels high byte first: 0x3005 as 0x30, then 0x05.
  write.Command({0x05, 0x4A, 0x30, 0x05, 0x04}).Control(0x00);
  // Only the start of the log is compared, because the polls of the unanswered wait follow it.
  std::vector<Access> head(port_.log().begin(), port_.log().begin() + write.accesses().size());
  EXPECT_EQ(DescribeDifference(write.accesses(), head), "");

  port_.ClearLog();
  dev().LinkResult(RxBlockRaw(dev().link, data.data(), nullptr, 0, 0x3005));
  Wire read;
  read.Command({0x05, 0x47, 0x30, 0x05, 0x04}).Control(0x00);
  head.assign(port_.log().begin(), port_.log().begin() + read.accesses().size());
  EXPECT_EQ(DescribeDifference(read.accesses(), head), "");
}

// How the caller's spare buffer is laid onto the sectors of a block write.
struct SpareCase {
  const char* name;
  int large;
  int spareBytes;  // 0: null pointer
  // Non-zero lays 16 bytes of the buffer on each sector; 0 uses the buffer for sector 0 alone.
  int allSpares;
};

class BlockWriteSequence : public LinkTest, public ::testing::WithParamInterface<SpareCase> {};

TEST_P(BlockWriteSequence, MatchesTheTables) {
  const SpareCase& c = GetParam();
  dev().SetGeometry(c.large);
  const int sectors = c.large ? 32 : 16;
  std::vector<SectorBytes> block = PatternBlock(sectors, 5);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(sectors) * 512);
  std::vector<std::uint8_t> spare(static_cast<std::size_t>(c.spareBytes));
  for (int s = 0; s < sectors; ++s) {
    std::memcpy(&data[static_cast<std::size_t>(s) * 512], block[s].data.data(), 512);
    // A null buffer wins over the flag: NullSpareLarge passes allSpares 1 and still expects zeros
    // in all 32 sectors.
    bool fromBuffer = c.spareBytes != 0 && (s == 0 || c.allSpares);
    if (fromBuffer)
      std::memcpy(&spare[static_cast<std::size_t>(s) * 16], block[s].spare.data(), 16);
    // What goes on the wire: the buffer's bytes, or zeros for every sector that takes none.
    if (!fromBuffer) block[s].spare.assign(16, 0);
  }
  Wire w;
  ExpectBlockWrite(w, 0x0ABC, block);
  port_.Script(w);

  ASSERT_EQ(
      dev().LinkResult(TxBlockRaw(dev().link, data.data(), c.spareBytes ? spare.data() : nullptr,
                                  c.allSpares, 0x0ABC)),
      1);
  EXPECT_EQ(DescribeDifference(w.accesses(), port_.log()), "");
}

// The buffer sizes are 16 bytes for each sector that takes some: 16 * 16 = 256 and 32 * 16 = 512.
INSTANTIATE_TEST_SUITE_P(Spares, BlockWriteSequence,
                         ::testing::Values(SpareCase{"NullSpare", 0, 0, 0},
                                           SpareCase{"Record16", 0, 16, 0},
                                           SpareCase{"AllSparesStandard", 0, 256, 1},
                                           SpareCase{"AllSparesLarge", 1, 512, 1},
                                           SpareCase{"NullSpareLarge", 1, 0, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LinkTest, LargeBlockReadHas32PhasesOnlyTheLastEndingWith70) {
  dev().SetGeometry(1);
  std::vector<SectorBytes> block = PatternBlock(32, 11);
  Wire w;
  ExpectBlockRead(w, 0x3005, block);
  port_.Script(w);
  std::vector<std::uint8_t> data(16384);
  // 32 sectors of 16 spare bytes, all stored because the call passes the flag as 1.
  std::vector<std::uint8_t> spare(512);
  ASSERT_EQ(dev().LinkResult(RxBlockRaw(dev().link, data.data(), spare.data(), 1, 0x3005)), 1);
  EXPECT_EQ(DescribeDifference(w.accesses(), port_.log()), "");
  for (int s = 0; s < 32; ++s) {
    EXPECT_EQ(std::memcmp(&data[static_cast<std::size_t>(s) * 512], block[s].data.data(), 512), 0);
    EXPECT_EQ(std::memcmp(&spare[static_cast<std::size_t>(s) * 16], block[s].spare.data(), 16), 0);
  }

  // Which handshake ends each phase: every status read right after "out 378 04".
  std::vector<std::uint8_t> ends;
  const auto& log = port_.log();
  // A phase closes with a control write and then 0x04 on the data port. The check of the access
  // two places back keeps out status reads that follow a 0x04 in another setting.
  for (std::size_t i = 1; i < log.size(); ++i) {
    if (log[i].in && log[i].port == 0x379 && !log[i - 1].in && log[i - 1].port == 0x378 &&
        log[i - 1].value == 0x04 && i >= 2 && log[i - 2].port == 0x37A)
      ends.push_back(log[i].value);
  }
  ASSERT_EQ(ends.size(), 32u);
  // 0x30 announces that another sector follows and 0x70 that the block is finished, so a link that
  // waited for the same value each time would fail here.
  for (int s = 0; s < 31; ++s) EXPECT_EQ(ends[s], 0x30) << "phase " << s;
  EXPECT_EQ(ends[31], 0x70);
}

TEST_F(LinkTest, BlockReadWithSector0SpareOnlyStoresNothingElse) {
  std::vector<SectorBytes> block = PatternBlock(16, 2);
  Wire w;
  ExpectBlockRead(w, 7, block);
  port_.Script(w);
  std::vector<std::uint8_t> data(8192);
  std::uint8_t spare[17];
  spare[16] = 0xA5;  // a guard byte: nothing past the 16-byte record may be written
  // The player sends spare bytes with all 16 sectors; with the flag 0 those of sectors 1 to 15 are
  // read and dropped.
  ASSERT_EQ(dev().LinkResult(RxBlockRaw(dev().link, data.data(), spare, 0, 7)), 1);
  EXPECT_EQ(std::memcmp(spare, block[0].spare.data(), 16), 0);
  EXPECT_EQ(spare[16], 0xA5);
}

}  // namespace
}  // namespace mpman::test
