// The verified operations: eight attempts, a pause after each failure, and what counts as a
// failed attempt.
#include <cstring>

#include "device/errors.h"
#include "link/link_operations.h"
#include "tests/link/link_fixture.h"

namespace mpman::test {
namespace {

// Prepares the port's answers for whole transfers, spoils one of them in a known place and checks
// that the verified calls start over until two copies agree. A read is accepted when two readings
// of the same attempt are equal byte for byte, spare bytes included; a write is read back once and
// compared with what was sent. A failed attempt leaves nothing for the next, so the number of
// commands in the log shows how the attempts went. DataOf joins the sectors' data without their
// spare bytes, the layout of the caller's data buffer.
std::vector<std::uint8_t> DataOf(const std::vector<SectorBytes>& block) {
  std::vector<std::uint8_t> data;
  for (const auto& s : block) data.insert(data.end(), s.data.begin(), s.data.end());
  return data;
}

// A player that never answers: eight attempts, each followed by its pause, then the status
// and, through the record, the code.
struct GiveUpCase {
  const char* name;
  // Chooses the call: TxBlock when true, RxBlock when false.
  bool write;
  LinkFailure failure;
  // The record's code after LinkResult; until that call it must still be 0.
  int code;
  const char* text;
};

class GiveUp : public LinkTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(GiveUp, AfterEightAttemptsWithItsCode) {
  const GiveUpCase& c = GetParam();
  // One block of the small geometry: 16 sectors of 512 bytes.
  std::vector<std::uint8_t> data(8192, 0x11);
  std::uint64_t before = clock_.ms();
  // Nothing is scripted, so the port answers kIdle, 0x08. Its high nibble matches none of the
  // handshakes, and each attempt ends at its first wait.
  const LinkStatus status = c.write ? TxBlock(dev().link, data.data(), nullptr, 0, 100)
                                    : RxBlock(dev().link, data.data(), nullptr, 0, 100);
  EXPECT_EQ(status.failure, c.failure);
  EXPECT_EQ(status.block, 100u);
  EXPECT_EQ(dev().GetErrorCode(), 0);  // the link stores nothing
  int result = dev().LinkResult(status);
  EXPECT_EQ(result, 0);
  // One command for each attempt: a write that gets no handshake never reaches its read-back, and
  // a read never reaches its second reading.
  EXPECT_EQ(CommandsStarted(), 8);
  // The eighth failure is followed by a pause too, so at least 8 * 250 = 2000 ms pass.
  EXPECT_GE(clock_.ms() - before, 8u * 250u);
  EXPECT_EQ(dev().GetErrorCode(), c.code);
  EXPECT_STREQ(dev().GetErrorText(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Blocks, GiveUp,
                         ::testing::Values(GiveUpCase{"TxBlock", true, LinkFailure::kTxRetries, 6,
                                                      "too many retries for tx block"},
                                           GiveUpCase{"RxBlock", false, LinkFailure::kRxRetries, 7,
                                                      "too many retries for rx block"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The raw transfers make one attempt: a player that never answers costs one command and no
// pause, and the status names the block.
TEST_F(LinkTest, ARawTransferWithoutAnswerFailsAtOnceWithItsBlock) {
  std::vector<std::uint8_t> data(8192);
  const struct {
    const char* name;
    // Lambdas without captures convert to this pointer type, which lets one table hold calls whose
    // arguments differ in order: the sector read takes the block before the sector, the block
    // transfers take the spare flag before the block.
    LinkStatus (*run)(PortLink& link, std::uint8_t* data);
  } cases[] = {
      {"RxSectorRaw",
       [](PortLink& l, std::uint8_t* d) { return RxSectorRaw(l, d, nullptr, 0x123, 1); }},
      {"TxBlockRaw",
       [](PortLink& l, std::uint8_t* d) { return TxBlockRaw(l, d, nullptr, 0, 0x123); }},
      {"RxBlockRaw",
       [](PortLink& l, std::uint8_t* d) { return RxBlockRaw(l, d, nullptr, 0, 0x123); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // CommandsStarted counts over the whole log, so the commands of the case before must go first.
    port_.ClearLog();
    const std::uint64_t before = clock_.ms();
    const LinkStatus status = c.run(dev().link, data.data());
    EXPECT_EQ(status.failure, LinkFailure::kNoHandshake);
    EXPECT_EQ(status.block, 0x123u);
    EXPECT_EQ(CommandsStarted(), 1);
    // The wait is limited by a count of reads and does not move the test clock; any change here
    // would be a retry pause.
    EXPECT_EQ(clock_.ms(), before);
  }
}

TEST_F(LinkTest, RxSectorFailsQuietlyAndFindDeviceStoresCode4) {
  std::uint8_t data[512];
  const LinkStatus sector = RxSector(dev().link, data, nullptr, 0x21, 0);
  EXPECT_EQ(sector.failure, LinkFailure::kSectorRetries);
  EXPECT_EQ(sector.block, 0x21u);
  // LinkResult gives 0 for this failure without wording it, so a caller that wants a message has
  // to store its own.
  EXPECT_EQ(dev().LinkResult(sector), 0);
  EXPECT_EQ(CommandsStarted(), 8);
  EXPECT_EQ(dev().GetErrorCode(), 0);  // the sector read records nothing
  EXPECT_STREQ(dev().GetErrorText(), "");

  port_.ClearLog();
  // The probe reports a failure kind of its own, and that kind is one LinkResult stores.
  const LinkStatus probe = FindDevice(dev().link);
  EXPECT_EQ(probe.failure, LinkFailure::kDeviceNotFound);
  EXPECT_EQ(dev().LinkResult(probe), 0);
  EXPECT_EQ(dev().GetErrorCode(), 4);
  EXPECT_STREQ(dev().GetErrorText(), "device not found");
}

TEST_F(LinkTest, FindDeviceProbesSector0OfBlockOffset) {
  // The large geometry moves the block offset to 0x3000, so a probe that went to block 0 would not
  // match the script.
  dev().SetGeometry(1);
  Wire w;
  // Two equal readings are needed here as well: the probe is a verified read, not a single one.
  ExpectSectorRead(w, 0x3000, 0, SectorBytes{});
  ExpectSectorRead(w, 0x3000, 0, SectorBytes{});
  port_.Script(w);
  EXPECT_EQ(dev().LinkResult(FindDevice(dev().link)), 1);
  EXPECT_EQ(DescribeDifference(w.accesses(), port_.log()), "");
}

TEST_F(LinkTest, AFailedSecondReadingCostsTheAttempt) {
  std::vector<SectorBytes> block = PatternBlock(16, 1);
  Wire w;
  ExpectBlockRead(w, 9, block);
  // The second reading of the first attempt gets no 0xB0: the handshake runs out.
  w.Command({0x05, 0x47, 0x00, 0x09, 0x04}).Control(0x00).Status(kIdle, 32768);
  // The good reading of the failed attempt is not kept as half of a pair, so two more must follow.
  ExpectBlockRead(w, 9, block);
  ExpectBlockRead(w, 9, block);
  port_.Script(w);
  std::vector<std::uint8_t> data(8192);
  ASSERT_EQ(dev().LinkResult(RxBlock(dev().link, data.data(), nullptr, 0, 9)), 1);
  EXPECT_EQ(CommandsStarted(), 4);  // two fresh readings in the second attempt
  EXPECT_GE(clock_.ms(), 250u);     // one pause
  EXPECT_EQ(data, DataOf(block));
}

TEST_F(LinkTest, ASpareMismatchAloneFailsAnAttempt) {
  std::vector<SectorBytes> block = PatternBlock(16, 4);
  std::vector<SectorBytes> other = block;
  // One flipped bit in the spare bytes, with all data equal: comparing the data alone would accept
  // this pair.
  other[0].spare[3] ^= 0x40;
  Wire w;
  ExpectBlockRead(w, 9, block);
  ExpectBlockRead(w, 9, other);
  ExpectBlockRead(w, 9, block);
  ExpectBlockRead(w, 9, block);
  port_.Script(w);
  std::vector<std::uint8_t> data(8192);
  std::uint8_t spare[16];
  // With the spare flag 0 only sector 0's spare bytes are handed back, so 16 bytes of room are
  // enough.
  ASSERT_EQ(dev().LinkResult(RxBlock(dev().link, data.data(), spare, 0, 9)), 1);
  // Two attempts of two readings. Three commands would mean that the third reading had been paired
  // with an earlier one.
  EXPECT_EQ(CommandsStarted(), 4);
  EXPECT_EQ(std::memcmp(spare, block[0].spare.data(), 16), 0);
}

TEST_F(LinkTest, TwoReadingsWithEqualSumsButDifferentBytesAreNotAccepted) {
  std::vector<SectorBytes> block = PatternBlock(16, 6);
  std::vector<SectorBytes> cancelling = block;
  // The two changes cancel in a sum: the bytes 37 and 38 become 38 and 37, and both pairs add up
  // to 75. Only a comparison byte by byte tells the readings apart.
  cancelling[3].data[10] = static_cast<std::uint8_t>(cancelling[3].data[10] + 1);
  cancelling[3].data[11] = static_cast<std::uint8_t>(cancelling[3].data[11] - 1);
  Wire w;
  ExpectBlockRead(w, 9, block);
  ExpectBlockRead(w, 9, cancelling);
  ExpectBlockRead(w, 9, block);
  ExpectBlockRead(w, 9, block);
  port_.Script(w);
  std::vector<std::uint8_t> data(8192);
  ASSERT_EQ(dev().LinkResult(RxBlock(dev().link, data.data(), nullptr, 0, 9)), 1);
  EXPECT_EQ(CommandsStarted(), 4);
  EXPECT_EQ(data, DataOf(block));
}

TEST_F(LinkTest, RxSectorRejectsReadingsWhoseErrorsCancelOut) {
  SectorBytes good = PatternBlock(1, 8)[0];
  SectorBytes cancelling = good;
  // The same cancelling change in the spare bytes: 24 and 25 become 25 and 24.
  cancelling.spare[0] = static_cast<std::uint8_t>(cancelling.spare[0] + 1);
  cancelling.spare[1] = static_cast<std::uint8_t>(cancelling.spare[1] - 1);
  Wire w;
  ExpectSectorRead(w, 0x21, 2, good);
  ExpectSectorRead(w, 0x21, 2, cancelling);
  ExpectSectorRead(w, 0x21, 2, good);
  ExpectSectorRead(w, 0x21, 2, good);
  port_.Script(w);
  std::uint8_t data[512];
  std::uint8_t spare[16];
  ASSERT_EQ(dev().LinkResult(RxSector(dev().link, data, spare, 0x21, 2)), 1);
  EXPECT_EQ(CommandsStarted(), 4);
  EXPECT_EQ(std::memcmp(spare, good.spare.data(), 16), 0);
}

// Write, then a read-back that differs from what was sent in one place. Every byte that went
// out is compared, the zeros sent as the spare bytes of sectors 1 and up included.
struct ReadBackCase {
  const char* name;
  // Non-zero when the caller's buffer holds 16 spare bytes for every sector, 0 when only those of
  // sector 0 are taken from it.
  int allSpares;
  bool nullSpare;
  // Changes the first read-back only; the second one equals what was sent.
  void (*spoil)(std::vector<SectorBytes>& back);
};

class TxReadBack : public LinkTest, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(TxReadBack, AMismatchingReadBackWritesTheBlockAgain) {
  const ReadBackCase& c = GetParam();
  std::vector<SectorBytes> sent = PatternBlock(16, 12);
  for (int s = 0; s < 16; ++s) {
    // Sectors that take nothing from the caller go out with zeros, so the expected block is zeroed
    // there before the read-back is copied from it.
    const bool fromCaller = !c.nullSpare && (s == 0 || c.allSpares != 0);
    if (!fromCaller) sent[s].spare.assign(16, 0);
  }
  std::vector<std::uint8_t> spares;
  for (const auto& s : sent) spares.insert(spares.end(), s.spare.begin(), s.spare.end());
  std::vector<SectorBytes> back = sent;
  c.spoil(back);

  Wire w;
  // The whole expected exchange: write, spoiled read-back, the same write again, matching
  // read-back. A good write needs just one reading, since it is compared with the bytes sent.
  ExpectBlockWrite(w, 0x0FFF, sent);
  ExpectBlockRead(w, 0x0FFF, back);
  ExpectBlockWrite(w, 0x0FFF, sent);
  ExpectBlockRead(w, 0x0FFF, sent);
  port_.Script(w);

  std::vector<std::uint8_t> data = DataOf(sent);
  const std::uint8_t* spare = c.nullSpare ? nullptr : spares.data();
  ASSERT_EQ(dev().LinkResult(TxBlock(dev().link, data.data(), spare, c.allSpares, 0x0FFF)), 1);
  EXPECT_EQ(DescribeDifference(w.accesses(), port_.log()), "");
  EXPECT_GE(clock_.ms(), 250u);
}

INSTANTIATE_TEST_SUITE_P(
    Mismatches, TxReadBack,
    ::testing::Values(
        ReadBackCase{"EqualSumsDifferentData", 0, false,
                     [](std::vector<SectorBytes>& back) {
                       // The last sector is changed, so a comparison that stops early misses it;
                       // 117 and 118 trade places and the sum stays 235.
                       back[15].data[0] = static_cast<std::uint8_t>(back[15].data[0] + 1);
                       back[15].data[1] = static_cast<std::uint8_t>(back[15].data[1] - 1);
                     }},
        ReadBackCase{"SpareOfSector0", 0, false,
                     [](std::vector<SectorBytes>& back) { back[0].spare[15] ^= 0x01; }},
        // A data block's record goes in sector 0 only; sector 5 carries zeros.
        ReadBackCase{"ZeroSpareOfSector5", 0, false,
                     [](std::vector<SectorBytes>& back) { back[5].spare[7] = 0x20; }},
        // An info block's record runs through every sector's spare bytes.
        ReadBackCase{"RecordInSpareOfSector5", 1, false,
                     [](std::vector<SectorBytes>& back) { back[5].spare[3] ^= 0x80; }},
        // Without a spare buffer every sector's spare bytes go out as zeros.
        ReadBackCase{"ZeroSpareWithoutBuffer", 0, true,
                     [](std::vector<SectorBytes>& back) { back[0].spare[0] = 0x5A; }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LinkTest, AHandshakeLostAfterSector14EndsTheRawWrite) {
  std::vector<SectorBytes> sent = PatternBlock(16, 14);
  for (auto& s : sent) s.spare.assign(16, 0);
  // Sectors 0 to 14, the part of the block that goes out before the handshake is lost.
  std::vector<SectorBytes> first15(sent.begin(), sent.begin() + 15);
  Wire w;
  ExpectBlockWrite(w, 3, first15);
  // ExpectBlockWrite ended sector 14 with 0x70 as the last of its list; the player answers
  // idle instead, and the write must stop after 32768 polls.
  auto expected = w.accesses();
  // Drops that closing 0x70, leaving the accesses up to the wait that will fail.
  expected.pop_back();
  // A write reads nothing but the status register, so the answers are rebuilt from those reads
  // alone.
  Wire script;
  for (const auto& a : expected) {
    if (a.in && a.port == 0x379) script.Status(a.value);
  }
  script.Status(kIdle, 32768);
  port_.Script(script);
  std::vector<std::uint8_t> data = DataOf(sent);
  EXPECT_EQ(dev().LinkResult(TxBlockRaw(dev().link, data.data(), nullptr, 0, 3)), 0);
  const auto& log = port_.log();
  // The exact length shows that nothing of sector 15 was sent after the wait ran out, and that no
  // second attempt began.
  ASSERT_EQ(log.size(), expected.size() + 32768);
  std::vector<Access> head(log.begin(), log.begin() + static_cast<long>(expected.size()));
  EXPECT_EQ(DescribeDifference(expected, head), "");
}

}  // namespace
}  // namespace mpman::test
