// The link against the simulator: the probe, verified block and sector transfers in both
// geometries, the retries under read and write faults, a power cut, the format, and a record
// that is set up again. Every test also holds the link to the protocol: no violations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/errors.h"
#include "device/mpman_device.h"
#include "link/link_operations.h"
#include "sim/sim_player.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/test_clock.h"

namespace mpman::test {
namespace {

// A device record wired to a simulator, the record's geometry following the player's.
class LinkedSim {
 public:
  // The clock is copied into the rig first, and both the player and the record are given the
  // address of that copy, so clock_ has to outlive them. When the player could not be made,
  // MakeSim has already failed the test; the constructor then stops, and player() must not be
  // used.
  explicit LinkedSim(const std::string& options, TestClock clock = TestClock())
      : clock_(clock), player_(MakeSim(options)), dev_(std::make_unique<MPManDevice>()) {
    if (!player_) return;
    player_->SetClock(&clock_);
    dev_->Attach(player_.get(), &clock_);
    dev_->Reset();
    dev_->SetGeometry(player_->sectorsPerBlock() == 32 ? 1 : 0);
    EXPECT_EQ(dev_->Setup(0x378), 1);
  }
  // Runs at the end of each rig's scope, so every test that builds one checks the protocol without
  // asking, also after an early return from an ASSERT.
  ~LinkedSim() {
    if (!player_) return;
    EXPECT_EQ(player_->violationCount(), 0u);
    for (const std::string& v : player_->violations()) ADD_FAILURE() << "violation: " << v;
  }

  MPManDevice& dev() { return *dev_; }
  sim::SimPlayer& player() { return *player_; }
  TestClock& clock() { return clock_; }
  unsigned Physical(int block) const {
    return static_cast<unsigned>(dev_->link.blockOffset + block);
  }
  int blockSize() const { return dev_->link.blockSize; }
  int spareBytes() const { return dev_->link.sectorsPerBlock * 16; }

  // The block's data bytes and its spare areas as stored in the flash.
  std::vector<std::uint8_t> StoredData(int block) {
    std::vector<std::uint8_t> out;
    for (int s = 0; s < dev_->link.sectorsPerBlock; ++s) {
      const std::uint8_t* d = player_->SectorData(block, s);
      out.insert(out.end(), d, d + 512);
    }
    return out;
  }
  std::vector<std::uint8_t> StoredSpare(int block) {
    std::vector<std::uint8_t> out;
    for (int s = 0; s < dev_->link.sectorsPerBlock; ++s) {
      const std::uint8_t* d = player_->SectorSpare(block, s);
      out.insert(out.end(), d, d + 16);
    }
    return out;
  }
  void Store(int block, const std::vector<std::uint8_t>& data,
             const std::vector<std::uint8_t>& spare) {
    for (int s = 0; s < dev_->link.sectorsPerBlock; ++s) {
      std::memcpy(player_->SectorData(block, s), data.data() + s * 512, 512);
      std::memcpy(player_->SectorSpare(block, s), spare.data() + s * 16, 16);
    }
  }

 private:
  // Declaration order matters: members are destroyed in reverse, so the record goes first, then
  // the player it points to, then the clock both use.
  TestClock clock_;
  std::unique_ptr<sim::SimPlayer> player_;
  std::unique_ptr<MPManDevice> dev_;
};

struct ProbeCase {
  const char* name;
  const char* options;
  int found;
};

class FindDeviceTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(FindDeviceTest, AnswersAsThePlayerDoes) {
  LinkedSim rig(GetParam().options);
  EXPECT_EQ(rig.dev().LinkResult(FindDevice(rig.dev().link)), GetParam().found);
  if (GetParam().found == 0) {
    EXPECT_EQ(rig.dev().GetErrorCode(), err::kDeviceNotFound);
    EXPECT_STREQ(rig.dev().GetErrorText(), err::kDeviceNotFoundText);
  }
}

// The two busy values lie on either side of the link's patience: 30000 is still found, 40000 is
// not.
INSTANTIATE_TEST_SUITE_P(Cases, FindDeviceTest,
                         testing::Values(ProbeCase{"FreshStandard", "sim:", 1},
                                         ProbeCase{"FreshLarge", "sim:,large=1,blocks=8192", 1},
                                         ProbeCase{"SlowButInTime", "sim:,busy=30000", 1},
                                         ProbeCase{"Absent", "sim:,absent=1", 0},
                                         ProbeCase{"NoHandshakes", "sim:,hsstop=0", 0},
                                         ProbeCase{"TooSlow", "sim:,busy=40000", 0}),
                         [](const auto& p) { return std::string(p.param.name); });

struct RoundTripCase {
  const char* name;
  const char* options;
  int spareMode;  // 0: sector 0 only, 1: every sector, -1: no spare buffer
};

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, TxBlockThenRxBlockAndRxSectorGiveBackWhatWasWritten) {
  const RoundTripCase& c = GetParam();
  LinkedSim rig(c.options);
  const int allSpares = c.spareMode == 1 ? 1 : 0;
  const std::size_t spareLength = c.spareMode == 1   ? static_cast<std::size_t>(rig.spareBytes())
                                  : c.spareMode == 0 ? 16
                                                     : 0;
  const int last = rig.player().blockCount() - 1;
  for (int block : {7, last}) {
    SCOPED_TRACE(block);
    const std::vector<std::uint8_t> data =
        RandomBytes(static_cast<std::size_t>(rig.blockSize()), 100 + block);
    std::vector<std::uint8_t> spare = RandomBytes(spareLength, 200 + block);
    const std::uint8_t* sparePtr = spareLength > 0 ? spare.data() : nullptr;
    ASSERT_EQ(rig.dev().LinkResult(
                  TxBlock(rig.dev().link, data.data(), sparePtr, allSpares, rig.Physical(block))),
              1);

    // The flash holds the sent bytes; spare areas the caller did not fill hold zeros.
    std::vector<std::uint8_t> storedSpare(static_cast<std::size_t>(rig.spareBytes()), 0);
    std::copy(spare.begin(), spare.end(), storedSpare.begin());
    EXPECT_EQ(rig.StoredData(block), data);
    EXPECT_EQ(rig.StoredSpare(block), storedSpare);

    std::vector<std::uint8_t> back(data.size(), 0x5A);
    std::vector<std::uint8_t> backSpare(spareLength, 0x5A);
    ASSERT_EQ(rig.dev().LinkResult(RxBlock(rig.dev().link, back.data(),
                                           spareLength > 0 ? backSpare.data() : nullptr, allSpares,
                                           rig.Physical(block))),
              1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(backSpare, spare);

    for (int s : {0, 1, rig.dev().link.sectorsPerBlock - 1}) {
      std::vector<std::uint8_t> sector(512), sectorSpare(16);
      ASSERT_EQ(rig.dev().LinkResult(RxSector(rig.dev().link, sector.data(), sectorSpare.data(),
                                              rig.Physical(block), s)),
                1);
      EXPECT_TRUE(std::equal(sector.begin(), sector.end(), data.begin() + s * 512)) << s;
      EXPECT_TRUE(std::equal(sectorSpare.begin(), sectorSpare.end(), storedSpare.begin() + s * 16))
          << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTripTest,
    testing::Values(RoundTripCase{"StandardAllSpares", "sim:,blocks=4096", 1},
                    RoundTripCase{"StandardSpareRecord", "sim:,blocks=4096", 0},
                    RoundTripCase{"StandardNoSpare", "sim:,blocks=4096", -1},
                    RoundTripCase{"LargeAllSpares", "sim:,blocks=8192,large=1", 1},
                    RoundTripCase{"LargeSpareRecord", "sim:,blocks=8192,large=1", 0},
                    RoundTripCase{"LargeNoSpare", "sim:,blocks=8192,large=1", -1}),
    [](const auto& p) { return std::string(p.param.name); });

// Readings with bit flips fail often; the verified read still returns exactly the stored bytes.
TEST(LinkUnderFaults, RxBlockAndRxSectorReturnTheStoredBytesDespiteReadFlips) {
  for (const char* options :
       {"sim:,blocks=64,flip=3e-5,seed=11", "sim:,blocks=64,large=1,flip=2e-5,seed=12"}) {
    SCOPED_TRACE(options);
    LinkedSim rig(options);
    constexpr int kBlocks = 24;
    for (int b = 1; b <= kBlocks; ++b) {
      rig.Store(b, RandomBytes(static_cast<std::size_t>(rig.blockSize()), b),
                RandomBytes(static_cast<std::size_t>(rig.spareBytes()), 50 + b));
    }
    for (int b = 1; b <= kBlocks; ++b) {
      std::vector<std::uint8_t> data(static_cast<std::size_t>(rig.blockSize()));
      std::vector<std::uint8_t> spare(static_cast<std::size_t>(rig.spareBytes()));
      ASSERT_EQ(rig.dev().LinkResult(
                    RxBlock(rig.dev().link, data.data(), spare.data(), 1, rig.Physical(b))),
                1)
          << b;
      EXPECT_EQ(data, rig.StoredData(b)) << b;
      EXPECT_EQ(spare, rig.StoredSpare(b)) << b;
    }
    // Two readings a block at best; the rest are retries after readings that differed.
    const std::uint64_t extra = rig.player().commandCount() - 2 * kBlocks;
    EXPECT_GE(extra, 10u);

    const std::uint64_t before = rig.player().commandCount();
    for (int s = 0; s < rig.dev().link.sectorsPerBlock; ++s) {
      std::vector<std::uint8_t> sector(512), spare(16);
      ASSERT_EQ(rig.dev().LinkResult(
                    RxSector(rig.dev().link, sector.data(), spare.data(), rig.Physical(3), s)),
                1);
      EXPECT_TRUE(std::equal(sector.begin(), sector.end(), rig.player().SectorData(3, s)));
      EXPECT_TRUE(std::equal(spare.begin(), spare.end(), rig.player().SectorSpare(3, s)));
    }
    EXPECT_GE(rig.player().commandCount() - before,
              2u * static_cast<unsigned>(rig.dev().link.sectorsPerBlock));
  }
}

// Writes that store a wrong byte are caught by the read-back and written again.
TEST(LinkUnderFaults, TxBlockRetriesUntilTheBlockIsStoredRight) {
  for (const char* options :
       {"sim:,blocks=64,wfault=0.4,seed=5", "sim:,blocks=64,large=1,wfault=0.4,seed=6"}) {
    SCOPED_TRACE(options);
    LinkedSim rig(options);
    constexpr int kBlocks = 24;
    for (int b = 1; b <= kBlocks; ++b) {
      const std::vector<std::uint8_t> data =
          RandomBytes(static_cast<std::size_t>(rig.blockSize()), 300 + b);
      const std::vector<std::uint8_t> spare =
          RandomBytes(static_cast<std::size_t>(rig.spareBytes()), 400 + b);
      ASSERT_EQ(rig.dev().LinkResult(
                    TxBlock(rig.dev().link, data.data(), spare.data(), 1, rig.Physical(b))),
                1)
          << b;
      EXPECT_EQ(rig.StoredData(b), data) << b;
      EXPECT_EQ(rig.StoredSpare(b), spare) << b;
    }
    // One write and one read-back a block at best.
    EXPECT_GE(rig.player().commandCount() - 2 * kBlocks, 10u);
  }
}

// A data block carries its record in sector 0's spare bytes and zeros in the others; a wrong
// byte stored among those zeros is caught as well.
TEST(LinkUnderFaults, TxBlockWithOneSpareRecordStoresEverySpareByteAsSent) {
  LinkedSim rig("sim:,blocks=64,wfault=0.5,seed=21");
  for (int round = 0; round < 3; ++round) {
    for (int b = 1; b < 64; ++b) {
      const std::vector<std::uint8_t> data = RandomBytes(8192, 600 + b + 64 * round);
      const std::vector<std::uint8_t> record = RandomBytes(16, 700 + b + 64 * round);
      ASSERT_EQ(rig.dev().LinkResult(
                    TxBlock(rig.dev().link, data.data(), record.data(), 0, rig.Physical(b))),
                1)
          << b;
      std::vector<std::uint8_t> sent(256, 0);
      std::copy(record.begin(), record.end(), sent.begin());
      EXPECT_EQ(rig.StoredData(b), data) << b;
      EXPECT_EQ(rig.StoredSpare(b), sent) << b;
    }
  }
}

TEST(LinkUnderFaults, TxBlockGivesUpWhenEveryWriteIsWrong) {
  LinkedSim rig("sim:,blocks=16,wfault=1");
  const std::vector<std::uint8_t> data = RandomBytes(8192, 1);
  const std::vector<std::uint8_t> spare = RandomBytes(256, 2);
  EXPECT_EQ(rig.dev().LinkResult(TxBlock(rig.dev().link, data.data(), spare.data(), 1, 2)), 0);
  EXPECT_EQ(rig.dev().GetErrorCode(), err::kTxRetries);
  EXPECT_STREQ(rig.dev().GetErrorText(), err::kTxRetriesText);
  EXPECT_EQ(rig.player().commandCount(), 16u);  // 8 writes, 8 read-backs
}

TEST(LinkUnderFaults, PowerCutKeepsOnlyWhatWasStoredBeforeIt) {
  const std::vector<std::uint8_t> first = RandomBytes(8192, 1);
  const std::vector<std::uint8_t> second = RandomBytes(8192, 2);
  const std::vector<std::uint8_t> third = RandomBytes(8192, 3);
  std::uint64_t twoBlocks = 0;
  {
    LinkedSim probe("sim:,blocks=16");
    ASSERT_EQ(probe.dev().LinkResult(TxBlock(probe.dev().link, first.data(), nullptr, 0, 1)), 1);
    ASSERT_EQ(probe.dev().LinkResult(TxBlock(probe.dev().link, second.data(), nullptr, 0, 2)), 1);
    twoBlocks = probe.player().accessCount();
  }
  TempImage image;
  {
    // The cut falls in the third sector of the third block's first write.
    LinkedSim rig(image.path() + ",blocks=16,powercut=" + std::to_string(twoBlocks + 5000));
    ASSERT_EQ(rig.dev().LinkResult(TxBlock(rig.dev().link, first.data(), nullptr, 0, 1)), 1);
    ASSERT_EQ(rig.dev().LinkResult(TxBlock(rig.dev().link, second.data(), nullptr, 0, 2)), 1);
    EXPECT_EQ(rig.dev().LinkResult(TxBlock(rig.dev().link, third.data(), nullptr, 0, 3)), 0);
    EXPECT_TRUE(rig.player().powerCut());
    EXPECT_EQ(rig.dev().LinkResult(FindDevice(rig.dev().link)), 0);
    rig.dev().Release();
    EXPECT_EQ(rig.player().saveError(), "");
  }
  LinkedSim reloaded(image.path());
  EXPECT_EQ(reloaded.StoredData(1), first);
  EXPECT_EQ(reloaded.StoredData(2), second);
  const std::vector<std::uint8_t> partial = reloaded.StoredData(3);
  EXPECT_TRUE(std::equal(partial.begin(), partial.begin() + 512, third.begin()));
  EXPECT_EQ(partial.back(), 0xFF);  // the last sector was never reached
}

// Faults that fall on one block's write: the PC sees each write of block 3 fail; what the
// flash holds then, and whether the player answers afterwards, tell the three apart.
TEST(LinkUnderFaults, AFailedWriteOfOneBlockLeavesWhatItsFaultSays) {
  struct Case {
    const char* option;
    bool stored;        // block 3 holds what was sent
    bool answersReads;  // the probe after the failure is answered
    bool takesWrites;   // a write of block 4 afterwards is stored
  };
  const Case kCases[] = {
      {"wlost=3", true, true, true},
      {"wfail=3", false, true, false},
      {"wcut=3", false, false, false},
  };
  const std::vector<std::uint8_t> data = RandomBytes(8192, 11);
  const std::vector<std::uint8_t> spare = RandomBytes(256, 12);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.option);
    LinkedSim rig(std::string("sim:,blocks=16,") + c.option);
    ASSERT_EQ(rig.dev().LinkResult(TxBlock(rig.dev().link, data.data(), spare.data(), 1, 2)), 1);
    EXPECT_EQ(rig.dev().LinkResult(TxBlock(rig.dev().link, data.data(), spare.data(), 1, 3)), 0);
    EXPECT_EQ(rig.dev().GetErrorCode(), err::kTxRetries);
    EXPECT_EQ(rig.StoredData(3) == data && rig.StoredSpare(3) == spare, c.stored);
    if (!c.stored) {
      EXPECT_EQ(rig.StoredData(3), std::vector<std::uint8_t>(8192, 0xFF));
    }
    EXPECT_EQ(rig.dev().LinkResult(FindDevice(rig.dev().link)), c.answersReads ? 1 : 0);
    EXPECT_EQ(rig.dev().LinkResult(TxBlock(rig.dev().link, data.data(), spare.data(), 1, 4)),
              c.takesWrites ? 1 : 0);
    EXPECT_EQ(rig.StoredData(4) == data, c.takesWrites);
    EXPECT_EQ(rig.StoredData(2), data);  // what was stored before stays
    EXPECT_EQ(rig.player().powerCut(), !c.answersReads);
    EXPECT_GT(rig.player().faults().Total(), 0u);
  }
}

// rwrong: the first reading of block 5's sector 0 has one wrong byte, once, by a sector or a
// block command; a reading once takes it, a verified one reads again and gets the right bytes.
TEST(LinkUnderFaults, AWrongByteOnOneReadIsSeenByThatReadAlone) {
  struct Case {
    const char* what;
    bool block;     // a block command, else a sector command
    bool verified;  // two readings compared, else one
    bool wrong;     // the bytes delivered hold the wrong one
  };
  const Case kCases[] = {
      {"sector, once", false, false, true},
      {"sector, verified", false, true, false},
      {"block, verified", true, true, false},
  };
  const std::vector<std::uint8_t> data = RandomBytes(8192, 21);
  const std::vector<std::uint8_t> spare = RandomBytes(16, 22);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LinkedSim rig("sim:,blocks=16,rwrong=5,rwrongat=520");
    // Put there without a write, whose read-back would be the first read.
    std::copy(data.begin(), data.begin() + 512, rig.player().SectorData(5, 0));
    std::copy(spare.begin(), spare.end(), rig.player().SectorSpare(5, 0));
    std::vector<std::uint8_t> back(8192);
    std::uint8_t backSpare[16];
    if (c.block) {
      ASSERT_EQ(rig.dev().LinkResult(RxBlock(rig.dev().link, back.data(), backSpare, 0, 5)), 1);
    } else if (c.verified) {
      ASSERT_EQ(rig.dev().LinkResult(RxSector(rig.dev().link, back.data(), backSpare, 5, 0)), 1);
    } else {
      ASSERT_EQ(rig.dev().LinkResult(RxSectorOnce(rig.dev().link, back.data(), backSpare, 5, 0)),
                1);
    }
    // Byte 520 of the sector is spare byte 8.
    EXPECT_EQ(backSpare[8], c.wrong ? spare[8] ^ 0x01 : spare[8]);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 512, data.begin()));
    EXPECT_EQ(rig.player().faults().flippedReads, 1u);
    // Once only: the next reading is right, and so is the flash.
    ASSERT_EQ(rig.dev().LinkResult(RxSectorOnce(rig.dev().link, back.data(), backSpare, 5, 0)), 1);
    EXPECT_EQ(backSpare[8], spare[8]);
    EXPECT_EQ(rig.StoredSpare(5)[8], spare[8]);
  }
}

TEST(LinkWithSim, ReleaseSavesAndASecondSetupFindsTheSamePlayer) {
  TempImage image;
  LinkedSim rig(image.path() + ",blocks=32");
  const std::vector<std::uint8_t> data = RandomBytes(8192, 9);
  ASSERT_EQ(rig.dev().LinkResult(TxBlock(rig.dev().link, data.data(), nullptr, 0, 30)), 1);
  rig.dev().Release();
  EXPECT_EQ(image.Bytes(), FlashBytes(rig.player()));

  ASSERT_EQ(rig.dev().Setup(0x378), 1);
  ASSERT_EQ(rig.dev().LinkResult(FindDevice(rig.dev().link)), 1);
  std::vector<std::uint8_t> back(8192);
  ASSERT_EQ(rig.dev().LinkResult(RxBlock(rig.dev().link, back.data(), nullptr, 0, 30)), 1);
  EXPECT_EQ(back, data);
}

TEST(LinkWithSim, FormatMediaCompletesAfterTheFormatsSeconds) {
  // The calendar moves one second every 50 reads of it.
  LinkedSim rig("sim:,blocks=32,format=10,spare=0x1234", TestClock(1, 50));
  std::memset(rig.player().SectorData(5, 0), 0x00, 528);
  const std::int64_t start = rig.clock().seconds();
  EXPECT_EQ(rig.dev().Format(nullptr), 1);
  EXPECT_GE(rig.clock().seconds() - start, 10);
  EXPECT_LT(rig.clock().seconds() - start, 40);
  EXPECT_EQ(rig.player().SectorData(5, 0)[0], 0xFF);
  EXPECT_EQ(rig.player().SectorSpare(0, 0)[0], 0xCC);  // 32 blocks: the map's tail
  EXPECT_EQ(rig.dev().LinkResult(FindDevice(rig.dev().link)), 1);
}

TEST(LinkWithSim, AFormatThatOutlastsTheDeadlineFailsAndThePlayerAnswersAfterwards) {
  LinkedSim rig("sim:,blocks=32,format=100", TestClock(1, 50));
  EXPECT_EQ(rig.dev().Format(nullptr), 0);
  EXPECT_EQ(rig.dev().LinkResult(FindDevice(rig.dev().link)), 1);
}

}  // namespace
}  // namespace mpman::test
