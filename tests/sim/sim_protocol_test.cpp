// The simulator driven register by register: what it answers, what it stores, and which
// accesses it counts as protocol violations.
#include <gtest/gtest.h>
#include <algorithm>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim_player.h"
#include "tests/sim/raw_host.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/test_clock.h"

namespace mpman::test {
namespace {

// Drives a simulated player through its port registers with RawHost and checks what it answers in
// the status, what it stores and what it counts as a violation. A test builds the player with
// MakeSim from an option string, which also sets up faults such as flipped bits, lost answers or a
// power cut. Stored bytes are checked in the player's own memory, apart from what the host read
// back. Correct exchanges end in ExpectNoViolations, while the table of bad sequences expects
// exactly one violation from each entry. IsAwaited compares only the high four bits, where the
// answers 0xB0, 0x30, 0x70 and 0xF0 appear.
bool IsAwaited(std::uint8_t status) {
  const int nibble = status & 0xF0;
  return nibble == 0xB0 || nibble == 0x30 || nibble == 0x70 || nibble == 0xF0;
}

// Each recorded text becomes a failure of its own, so the log says which rule was broken. The
// count is checked separately because the list of texts is capped.
void ExpectNoViolations(const sim::SimPlayer& player) {
  EXPECT_EQ(player.violationCount(), 0u);
  for (const std::string& v : player.violations()) ADD_FAILURE() << v;
}

struct Geometry {
  const char* name;
  const char* options;
  // Added to a block index to get the number sent in a command: index 63 is 0x303F on the large
  // player. BlockBytes and SectorData take the plain index.
  unsigned base;
  int sectors;
};
const Geometry kGeometries[] = {
    {"standard", "sim:,blocks=64", 0, 16},
    {"large", "sim:,blocks=64,large=1", 0x3000, 32},
};

class SimGeometryTest : public testing::TestWithParam<Geometry> {};

// Uses block 63, the last of 64, so that an error in the range check or in the base would show.
TEST_P(SimGeometryTest, BlockWriteStoresWhatArrivesAndBlockReadReturnsIt) {
  const Geometry& g = GetParam();
  auto player = MakeSim(g.options);
  RawHost host(*player);
  const std::vector<std::uint8_t> bytes = RandomBytes(static_cast<std::size_t>(g.sectors) * 528, 3);

  ASSERT_TRUE(host.WriteBlock(g.base + 63, bytes.data(), g.sectors));
  EXPECT_EQ(BlockBytes(*player, 63), bytes);
  // The block before it must still be erased, which shows that the write stayed inside its own
  // block.
  EXPECT_EQ(BlockBytes(*player, 62), std::vector<std::uint8_t>(bytes.size(), 0xFF));

  std::vector<std::uint8_t> back(bytes.size());
  ASSERT_TRUE(host.ReadBlock(g.base + 63, back.data(), g.sectors));
  EXPECT_EQ(back, bytes);

  std::vector<std::uint8_t> sector(528);
  // The last sector is read alone, so its bytes must be the final 528 of the block. This ties the
  // sector index of a single read to the order used by the block commands.
  ASSERT_TRUE(host.ReadSector(g.base + 63, g.sectors - 1, sector.data()));
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.end() - 528));
  ExpectNoViolations(*player);
}

TEST_P(SimGeometryTest, FormatErasesEverythingAndWritesTheMap) {
  const Geometry& g = GetParam();
  auto player = MakeSim(std::string(g.options) + ",bad=5+63,spare=0xA55A");
  RawHost host(*player);
  // Marks two blocks by hand: block 9 must come back erased, and block 0 must be replaced by the
  // map.
  std::memset(player->SectorData(9, 3), 0x12, 528);
  std::memset(player->SectorData(0, 0), 0x34, 528);

  // The format byte depends on the geometry: 0x63 for 32 sectors, 0x43 for 16. The wrong one is
  // refused, as a later test shows.
  ASSERT_TRUE(host.StartFormat(g.sectors == 32 ? 0x63 : 0x43));
  EXPECT_GT(host.Await(0x70), 0);
  EXPECT_EQ(BlockBytes(*player, 9), std::vector<std::uint8_t>(g.sectors * 528u, 0xFF));
  // The map holds one byte per block: 0xFF for a good one such as 4, 0x00 for the bad ones 5 and
  // 63. Index 64 is the first past the end and holds the filler 0xCC.
  const std::uint8_t* map = player->SectorData(0, 0);
  EXPECT_EQ(map[4], 0xFF);
  EXPECT_EQ(map[5], 0x00);
  EXPECT_EQ(map[63], 0x00);
  EXPECT_EQ(map[64], 0xCC);
  EXPECT_EQ(player->SectorSpare(0, 0)[0], 0xCC);  // 64 blocks: no sector below 64 / 512
  ExpectNoViolations(*player);
}

INSTANTIATE_TEST_SUITE_P(Geometries, SimGeometryTest, testing::ValuesIn(kGeometries),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SimProtocol, AnswersHoldUntilTheNextControlWriteAndIdleMatchesNoAwaitedValue) {
  auto player = MakeSim("sim:,blocks=16");
  RawHost host(*player);
  EXPECT_FALSE(IsAwaited(host.Status()));
  host.Command({0x05, 0x45, 0x00, 0x02, 0x01, 0x04});
  EXPECT_FALSE(IsAwaited(host.Status()));  // after the header, before control 0x00
  host.Control(0x00);
  EXPECT_EQ(host.Status() & 0xF0, 0xB0);
  // Read twice on purpose: polling must not use up the answer.
  EXPECT_EQ(host.Status() & 0xF0, 0xB0);
  std::vector<std::uint8_t> sector(528);
  host.RxBytes(sector.data(), 528);
  host.Control(0x04);
  // The sector is closed in two steps, control 0x04 and then 0x04 on the data lines. The answer is
  // 0x70 because a single sector read has nothing to follow.
  host.Data(0x04);
  EXPECT_EQ(host.Status() & 0xF0, 0x70);
  EXPECT_EQ(host.Status() & 0xF0, 0x70);
  host.Control(0x0C);
  EXPECT_FALSE(IsAwaited(host.Status()));
  ExpectNoViolations(*player);
}

TEST(SimProtocol, BusyShowsIdleForThatManyReadsBeforeEachAnswer) {
  auto player = MakeSim("sim:,blocks=16,busy=50");
  RawHost host(*player);
  host.Command({0x05, 0x47, 0x00, 0x01, 0x04});
  host.Control(0x00);
  // Await returns the number of polls it took: 50 idle reads, then the answer on the 51st.
  EXPECT_EQ(host.Await(0xB0), 51);
  std::vector<std::uint8_t> sector(528);
  host.RxBytes(sector.data(), 528);
  host.Control(0x04);
  host.Data(0x04);
  // The delay starts afresh for each answer, hence 51 again. A block read answers 0x30 here
  // because more sectors follow. The test sends nothing after this, so the unfinished read is not
  // counted as abandoned.
  EXPECT_EQ(host.Await(0x30), 51);
  ExpectNoViolations(*player);
}

TEST(SimProtocol, FormatTakesItsSecondsOnTheGivenClock) {
  auto player = MakeSim("sim:,blocks=16,format=5");
  TestClock clock;
  player->SetClock(&clock);
  RawHost host(*player);
  ASSERT_TRUE(host.StartFormat(0x43));
  clock.Advance(4);
  // After 4 of the 5 seconds even 1000 polls get no answer, so the format depends on the clock and
  // not on the number of reads.
  EXPECT_EQ(host.Await(0x70, 1000), -1);
  clock.Advance(1);
  EXPECT_EQ(host.Await(0x70, 1), 1);
  ExpectNoViolations(*player);
}

// A refusal has three signs: StartFormat fails, the marked byte in block 3 survives, and one
// violation names the format byte.
TEST(SimProtocol, FormatOfTheOtherGeometryIsRefused) {
  auto player = MakeSim("sim:,blocks=16");
  RawHost host(*player);
  std::memset(player->SectorData(3, 0), 0x12, 528);
  EXPECT_FALSE(host.StartFormat(0x63));
  EXPECT_EQ(player->SectorData(3, 0)[0], 0x12);
  ASSERT_EQ(player->violationCount(), 1u);
  EXPECT_NE(player->violations()[0].find("format 0x63"), std::string::npos)
      << player->violations()[0];
}

// Each case breaks the protocol once; the player must notice it, with a text that says how.
struct BadSequence {
  const char* name;
  // Receives the player a second time as a plain PortIo, for accesses to ports that RawHost does
  // not use.
  std::function<void(RawHost&, PortIo&)> run;
  const char* expected;  // part of the violation's text
};

// Opens a read of block 1, sector 0, and takes count bytes without closing the sector, so that
// each caller can go wrong in its own way from there. A count of 529 is itself the error, one
// strobe too many.
void ReadSectorBytes(RawHost& h, int count) {
  h.Command({0x05, 0x45, 0x00, 0x01, 0x00, 0x04});
  h.Control(0x00);
  h.Await(0xB0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  h.RxBytes(bytes.data(), count);
}

// Each entry must cause one violation and no second one. Where breaking off would add another, the
// sequence is carried through correctly after its mistake.
const BadSequence kBadSequences[] = {
    {"ReadStrobeWhenIdle", [](RawHost& h, PortIo&) { h.RxByte(); },
     "read strobe outside a data phase"},
    {"WriteStrobeWhenIdle", [](RawHost& h, PortIo&) { h.TxByte(0x55); },
     "write strobe outside a data phase"},
    {"UnknownOperation",
     [](RawHost& h, PortIo&) {
       h.Command({0x05, 0x99, 0x00, 0x04});
     },
     "unknown operation byte 0x99"},
    {"ControlValueNotInTheTable", [](RawHost& h, PortIo&) { h.Control(0x13); },
     "control 0x13 is not one of"},
    {"CommandWithout05", [](RawHost& h, PortIo&) { h.CommandByte(0x47); }, "must begin with 0x05"},
    {"HeaderNotEndedBy04",
     [](RawHost& h, PortIo&) {
       h.Command({0x05, 0x47, 0x00, 0x01, 0x07});
     },
     "ended with 0x07 instead of 0x04"},
    {"BlockOutsideTheImage",
     [](RawHost& h, PortIo&) {
       // Block 0x0010 is 16, the first one past the end of a player with blocks=16.
       h.Command({0x05, 0x47, 0x00, 0x10, 0x04});
     },
     "block read of block 0x0010: block outside the player's blocks 0x0000 to 0x000F"},
    {"SectorIndexBeyondTheBlock",
     [](RawHost& h, PortIo&) {
       h.Command({0x05, 0x45, 0x00, 0x01, 0x10, 0x04});
     },
     "sector index beyond the block's 16 sectors"},
    {"StrobeBeforeB0",
     [](RawHost& h, PortIo&) {
       h.Command({0x05, 0x45, 0x00, 0x01, 0x00, 0x04});
       h.Control(0x00);
       h.RxByte();
     },
     "read strobe before the player answered 0xB0"},
    {"ReadStrobeBeyondTheSector", [](RawHost& h, PortIo&) { ReadSectorBytes(h, 529); },
     "read strobe beyond the 528 bytes of sector 0"},
    {"SectorEndedShort",
     [](RawHost& h, PortIo&) {
       ReadSectorBytes(h, 100);
       h.Control(0x04);
     },
     "sector 0 ended after 100 of 528 bytes"},
    {"ReadAbandonedMidSector",
     [](RawHost& h, PortIo&) {
       ReadSectorBytes(h, 100);
       h.Control(0x0C);
     },
     "sector read of block 0x0001 sector 0 abandoned in sector 0 after 100 of 528 bytes"},
    {"WriteAbandonedBetweenSectors",
     [](RawHost& h, PortIo&) {
       const std::vector<std::uint8_t> sector(528, 0x42);
       h.Command({0x05, 0x4A, 0x00, 0x02, 0x04});
       // Sector 0 is finished properly, up to its 0x30. The violation comes only from the new
       // command, with 15 sectors still to be written.
       h.TxSectorPhase(sector.data(), 0x30);
       h.Command({0x05, 0x47, 0x00, 0x02, 0x04});
     },
     "block write of block 0x0002 abandoned after sector 0"},
    {"CommandAbandonedBeforeItsDataPhase",
     [](RawHost& h, PortIo&) {
       h.Command({0x05, 0x47, 0x00, 0x02, 0x04});
       h.Command({0x05, 0x47, 0x00, 0x02, 0x04});
     },
     "block read of block 0x0002 abandoned before its data phase"},
    {"NewCommandWithoutReadingTheStatus",
     [](RawHost& h, PortIo&) {
       h.Command({0x05, 0x47, 0x00, 0x02, 0x04});
       h.Control(0x00);
       // What counts is that the status was never read. A host that polls in vain and then starts
       // over is not at fault, as GivingUpOnAWithheldAnswerIsNoViolation shows.
       h.Control(0x0C);
     },
     "without a status read while the player was to answer 0xB0"},
    {"NextSectorBefore30",
     [](RawHost& h, PortIo&) {
       const std::vector<std::uint8_t> sector(528, 0x42);
       h.Command({0x05, 0x4A, 0x00, 0x02, 0x04});
       h.Control(0x00);
       h.Await(0xB0);
       // Sends the sector step by step instead of through TxSectorPhase, so that the wait for 0x30
       // can be left out before the next control 0x00.
       h.TxBytes(sector.data(), 528);
       h.Data(0x00);
       h.Control(0x04);
       h.Control(0x00);
     },
     "control 0x00 for the next sector before the player answered 0x30"},
    {"TooFewSettleReads",
     [](RawHost& h, PortIo&) {
       h.Control(0x0C);
       h.Data(0x05);
       h.Control(0x04);
       // One read short of the 120. The 0x05 is sent by hand for this; the other header bytes go
       // through Command, and the sector is read to its 0x70 so that nothing is left abandoned.
       for (int i = 0; i < 119; ++i) h.Status();
       std::vector<std::uint8_t> sector(528);
       h.Command({0x45, 0x00, 0x01, 0x00, 0x04});
       h.RxSectorPhase(sector.data(), 0x70);
     },
     "command byte 0x05 followed by 119 status reads, not the 120"},
    {"ReadSectorNotClosedBy04",
     [](RawHost& h, PortIo&) {
       // All 528 bytes are taken, so the sector is not short. Only the closing 0x04 on the data
       // lines is missing.
       ReadSectorBytes(h, 528);
       h.Control(0x04);
       h.Await(0x70);
     },
     "status polled after sector 0 before 0x04 was put on the data lines"},
    {"ReadSectorClosedByAnotherByte",
     [](RawHost& h, PortIo&) {
       ReadSectorBytes(h, 528);
       h.Control(0x04);
       h.Data(0x00);
       h.Await(0x70);
     },
     "0x00 on the data lines after sector 0, not 0x04"},
    {"WrittenSectorClosedInTheWrongOrder",
     [](RawHost& h, PortIo&) {
       std::vector<std::uint8_t> sector(528, 0x42);
       h.Command({0x05, 0x4A, 0x00, 0x02, 0x04});
       h.Control(0x00);
       h.Await(0xB0);
       h.TxBytes(sector.data(), 528);
       // A written sector is closed by 0x00 on the data lines and then control 0x04; here the two
       // are swapped.
       h.Control(0x04);  // before the 0x00 on the data lines
       h.Data(0x00);
       h.Await(0x30);
       // Writes the other 15 sectors correctly, the last one answered by 0x70, so that an
       // abandoned write does not add a second violation.
       for (int s = 1; s < 16; ++s) h.TxSectorPhase(sector.data(), s < 15 ? 0x30 : 0x70);
     },
     "sector 0 closed by control 0x04 without 0x00 on the data lines first"},
    {"FormatStartWithTooFewSettleReads",
     [](RawHost& h, PortIo&) {
       h.Command({0x05, 0x43, 0x04});
       h.Control(0x00);
       h.Data(0xFF);
       h.Await(0xF0);
       h.Control(0x0C);
       h.Data(0x05);
       h.Control(0x04);
       // After the 0xF0 answer the 0x05 needs 20 status reads, not the 120 of an ordinary header
       // byte.
       for (int i = 0; i < 5; ++i) h.Status();
       h.Control(0x0C);
     },
     "command byte 0x05 followed by 5 status reads, not the 20"},
    {"FormatGoBeforeControl00",
     [](RawHost& h, PortIo&) {
       h.Command({0x05, 0x43, 0x04});
       h.Data(0xFF);
       h.Control(0x00);
     },
     "0xFF was put on the data lines before control 0x00"},
    {"SectorClosedWithTheDataLinesStillInput",
     [](RawHost& h, PortIo&) {
       ReadSectorBytes(h, 528);
       // 0x24 is the closing 0x04 with the input direction bit 0x20 still set. 0x20 alone is
       // accepted, but the lines must be turned back to output before the sector is closed.
       h.Control(0x24);
     },
     "control 0x24 is not one of"},
    {"DataPhaseWithoutCommand", [](RawHost& h, PortIo&) { h.Control(0x00); },
     "control 0x00 (start of a data phase) with no command"},
    {"PortBeyondTheRegisters", [](RawHost&, PortIo& port) { port.Out(0x37B, 0x01); },
     "port 0x37B, not one of the player's registers 0x378 to 0x37A"},
};

class SimViolationTest : public testing::TestWithParam<BadSequence> {};

TEST_P(SimViolationTest, IsCountedOnceWithADescription) {
  auto player = MakeSim("sim:,blocks=16");
  RawHost host(*player);
  GetParam().run(host, *player);
  // These stop the test on a mismatch, because the code below reads the first text and needs the
  // list not to be empty.
  ASSERT_EQ(player->violationCount(), 1u);
  ASSERT_EQ(player->violations().size(), 1u);
  EXPECT_NE(player->violations()[0].find(GetParam().expected), std::string::npos)
      << player->violations()[0];

  // The player recovers: the next well-formed command is answered.
  std::vector<std::uint8_t> sector(528);
  // Some sequences leave a command open, and this read must get through all the same. The count is
  // not looked at again, so it does not matter whether breaking that command off adds a violation.
  EXPECT_TRUE(host.ReadSector(0, 0, sector.data()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SimViolationTest, testing::ValuesIn(kBadSequences),
                         [](const auto& p) { return std::string(p.param.name); });

// 100 stray strobes give 100 violations, but the list stops growing at kMaxViolationTexts, which
// keeps a long faulty run from filling memory with messages.
TEST(SimProtocol, ViolationTextsAreCappedButAllAreCounted) {
  auto player = MakeSim("sim:,blocks=16");
  RawHost host(*player);
  for (int i = 0; i < 100; ++i) host.RxByte();
  EXPECT_EQ(player->violationCount(), 100u);
  EXPECT_EQ(player->violations().size(), sim::SimPlayer::kMaxViolationTexts);
}

// A player that withholds an answer lets the PC give up and start over without a violation.
TEST(SimProtocol, GivingUpOnAWithheldAnswerIsNoViolation) {
  // Three ways to withhold an answer: busy for longer than the host polls, no command answered at
  // all, and no player present.
  for (const char* options :
       {"sim:,blocks=16,busy=40000", "sim:,blocks=16,hsstop=0", "sim:,blocks=16,absent=1"}) {
    SCOPED_TRACE(options);
    auto player = MakeSim(options);
    RawHost host(*player);
    std::vector<std::uint8_t> sector(528);
    EXPECT_FALSE(host.ReadSector(0, 0, sector.data()));
    // The second attempt matters most: it starts while the first command still waits for its
    // answer, and must not count as abandoning it.
    EXPECT_FALSE(host.ReadSector(0, 0, sector.data()));
    ExpectNoViolations(*player);
  }
}

// Through ppdev the data direction is a control write of its own: 0x20 before the first read
// strobe, 0x00 before the closing 0x04. The player sees no line change in either.
TEST(SimProtocol, ADirectionSwitchedOnAWriteOfItsOwnChangesNothing) {
  auto player = MakeSim("sim:,blocks=16");
  RawHost host(*player);
  std::vector<std::uint8_t> block(16 * 528);
  // Neighbouring bytes differ by 7, so a lost or doubled strobe would shift the comparison.
  // Sectors differ too: sector 0 starts with 3, sector 1 with 115.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 3);
  ASSERT_TRUE(host.WriteBlock(1, block.data(), 16));

  host.Command({0x05, 0x45, 0x00, 0x01, 0x00, 0x04});
  host.Control(0x00);
  ASSERT_GT(host.Await(0xB0), 0);
  host.Control(0x20);
  std::vector<std::uint8_t> sector(528);
  host.RxBytes(sector.data(), 528);
  // Only bit 0x20 changes against the previous control value, so this 0x00 must not be taken as
  // the start of another data phase.
  host.Control(0x00);
  host.Control(0x04);
  host.Data(0x04);
  EXPECT_GT(host.Await(0x70), 0);
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), block.begin()));
  ExpectNoViolations(*player);
}

TEST(SimProtocol, AbsentPlayerNeverShowsAStatusAndDrivesNoData) {
  auto player = MakeSim("sim:,blocks=16,absent=1");
  RawHost host(*player);
  host.Command({0x05, 0x45, 0x00, 0x00, 0x00, 0x04});
  host.Control(0x00);
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(IsAwaited(host.Status()));
  // The data lines are switched to input before they are read. With nothing driving them, the
  // register shows 0xFF.
  host.Control(0x20);
  EXPECT_EQ(host.ReadData(), 0xFF);
}

TEST(SimProtocol, HandshakesStopAfterTheGivenNumberOfCommands) {
  auto player = MakeSim("sim:,blocks=16,hsstop=2");
  RawHost host(*player);
  std::vector<std::uint8_t> sector(528);
  EXPECT_TRUE(host.ReadSector(0, 0, sector.data()));
  EXPECT_TRUE(host.ReadSector(0, 1, sector.data()));
  EXPECT_FALSE(host.ReadSector(0, 2, sector.data()));
  EXPECT_FALSE(host.ReadSector(0, 3, sector.data()));
  // Commands are counted even when they go unanswered, so the two failed reads bring the count to
  // 4.
  EXPECT_EQ(player->commandCount(), 4u);
  ExpectNoViolations(*player);
}

// failcmd leaves one command unanswered and the next attempt is heard; failfrom is the
// player that stops answering for good. Either way the PC's giving up is no violation.
struct FailCase {
  const char* options;
  // Index 0 belongs to command 1, the same count that failcmd and failfrom use.
  std::vector<bool> answered;  // sector reads 1 to 5
  std::uint64_t unanswered;
};

class SimFailCommandTest : public testing::TestWithParam<FailCase> {};

TEST_P(SimFailCommandTest, AnswersEveryCommandButTheFailedOnes) {
  auto player = MakeSim(std::string("sim:,blocks=16,") + GetParam().options);
  RawHost host(*player);
  std::vector<std::uint8_t> sector(528);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(host.ReadSector(0, i, sector.data()), GetParam().answered[i]) << "command " << i + 1;
  }
  EXPECT_EQ(player->commandCount(), 5u);
  EXPECT_EQ(player->faults().unanswered, GetParam().unanswered);
  // The total must equal the unanswered commands, which shows that no other kind of fault was
  // counted.
  EXPECT_EQ(player->faults().Total(), GetParam().unanswered);
  ExpectNoViolations(*player);
}

// failcmd=9 is never reached in five reads and so counts nothing. With failcmd=2,failfrom=4 the
// reads 2, 4 and 5 fail, making 3. In the last case hsstop=1 already silences command 2 onwards,
// and the overlap with failfrom=4 still counts each command once, making 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimFailCommandTest,
    testing::Values(FailCase{"failcmd=1", {false, true, true, true, true}, 1},
                    FailCase{"failcmd=3", {true, true, false, true, true}, 1},
                    FailCase{"failcmd=9", {true, true, true, true, true}, 0},
                    FailCase{"failfrom=3", {true, true, false, false, false}, 3},
                    FailCase{"failfrom=1", {false, false, false, false, false}, 5},
                    FailCase{"failcmd=2,failfrom=4", {true, false, true, false, false}, 3},
                    FailCase{"failfrom=4,hsstop=1", {true, false, false, false, false}, 4}));

TEST(SimProtocol, FaultCountsTellWhatReachedThePC) {
  const std::vector<std::uint8_t> block = RandomBytes(16 * 528, 5);
  auto player = MakeSim("sim:,blocks=16,flip=0.01,wfault=1,seed=3");
  RawHost host(*player);
  ASSERT_TRUE(host.WriteBlock(1, block.data(), 16));
  // Counted per block write, not per sector: 16 sectors were stored with one wrong byte among
  // them.
  EXPECT_EQ(player->faults().wrongWrites, 1u);
  std::vector<std::uint8_t> back(16 * 528);
  ASSERT_TRUE(host.ReadBlock(1, back.data(), 16));
  std::size_t differing = 0;
  for (std::size_t i = 0; i < block.size(); ++i) differing += back[i] != block[i] ? 1 : 0;
  // One byte stored wrong, and every flipped byte read differs too (unless it hit that byte).
  EXPECT_GE(player->faults().flippedReads, 1u);
  // With 84 flips, 85 bytes differ if the flips miss the wrongly stored byte. If one hits it, 84
  // differ, or 83 when the flip happens to restore the right value. Hence the margin of one on
  // both sides.
  EXPECT_LE(differing, player->faults().flippedReads + 1);
  EXPECT_GE(differing + 1, player->faults().flippedReads);
  EXPECT_FALSE(player->faults().powerCut);
}

TEST(SimProtocol, PowerCutStopsAnsweringAndStoringMidBlock) {
  // Accesses of one full block write, measured on a player without the cut.
  const std::vector<std::uint8_t> first = RandomBytes(16 * 528, 1);
  const std::vector<std::uint8_t> second = RandomBytes(16 * 528, 2);
  std::uint64_t blockAccesses = 0;
  {
    // A separate player does the measuring, so that its accesses do not use up the budget of the
    // one under test.
    auto probe = MakeSim("sim:,blocks=16");
    RawHost host(*probe);
    ASSERT_TRUE(host.WriteBlock(1, first.data(), 16));
    blockAccesses = probe->accessCount();
  }
  // Header: 5 bytes of 3 writes and 120 reads; control 0x00 and one poll; 3 per byte.
  const std::uint64_t cut = blockAccesses + 5 * 123 + 2 + 3 * 300;
  // A real image file is needed because the test ends by loading what was saved.
  TempImage image;
  auto player = MakeSim(image.path() + ",blocks=16,powercut=" + std::to_string(cut));
  RawHost host(*player);
  ASSERT_TRUE(host.WriteBlock(1, first.data(), 16));
  EXPECT_FALSE(host.WriteBlock(2, second.data(), 16));
  EXPECT_TRUE(player->powerCut());

  std::vector<std::uint8_t> expected(16 * 528, 0xFF);
  // Bytes are stored as they arrive, not when a sector is complete, so the first 300 survive and
  // the rest of the block stays erased.
  std::copy(second.begin(), second.begin() + 300, expected.begin());
  EXPECT_EQ(BlockBytes(*player, 2), expected);
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(IsAwaited(host.Status()));
  host.Control(0x20);
  EXPECT_EQ(host.ReadData(), 0xFF);

  player->Close();
  EXPECT_EQ(player->saveError(), "");
  // Opened without the powercut option, so the half-written block must come from the image file.
  // This shows that Close saves the state as the cut left it.
  auto reloaded = MakeSim(image.path());
  EXPECT_EQ(BlockBytes(*reloaded, 1), first);
  EXPECT_EQ(BlockBytes(*reloaded, 2), expected);
  ExpectNoViolations(*player);
}

TEST(SimProtocol, WriteFaultStoresOneWrongByteTheSameWayForTheSameSeed) {
  const std::vector<std::uint8_t> bytes = RandomBytes(16 * 528, 9);
  std::vector<std::size_t> wrongAt;
  for (int run = 0; run < 2; ++run) {
    auto player = MakeSim("sim:,blocks=16,wfault=1,seed=7");
    RawHost host(*player);
    ASSERT_TRUE(host.WriteBlock(4, bytes.data(), 16));
    const std::vector<std::uint8_t> stored = BlockBytes(*player, 4);
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (stored[i] != bytes[i]) differ.push_back(i);
    }
    // wfault=1 makes each block write go wrong, but in one byte only. ASSERT is needed because the
    // next line takes the first element.
    ASSERT_EQ(differ.size(), 1u);
    wrongAt.push_back(differ[0]);
    ExpectNoViolations(*player);
  }
  // The positions of the two runs must agree; without that, a failing run could not be repeated
  // from its seed.
  EXPECT_EQ(wrongAt[0], wrongAt[1]);
}

TEST(SimProtocol, ReadFlipsChangeOneBitOfSomeBytesAndLeaveTheFlashAlone) {
  const std::vector<std::uint8_t> bytes = RandomBytes(16 * 528, 5);
  std::vector<std::vector<std::uint8_t>> readings;
  for (const char* options : {"sim:,blocks=16,flip=1", "sim:,blocks=16,flip=0.01,seed=3",
                              "sim:,blocks=16,flip=0.01,seed=3"}) {
    auto player = MakeSim(options);
    // Fills the whole block through the pointer to its first sector, which relies on the block's
    // 16 sectors lying one after the other in memory.
    std::memcpy(player->SectorData(1, 0), bytes.data(), bytes.size());
    RawHost host(*player);
    std::vector<std::uint8_t> back(bytes.size());
    ASSERT_TRUE(host.ReadBlock(1, back.data(), 16));
    // Flips affect what the host reads and not what is stored, so the player's memory must be
    // unchanged after the read.
    EXPECT_EQ(BlockBytes(*player, 1), bytes);
    readings.push_back(back);
    ExpectNoViolations(*player);
  }
  // XOR leaves a 1 for every bit that differs. The function returns the sum of these bits and
  // stores the number of changed bytes through the pointer; when the two are equal, each changed
  // byte has exactly one flipped bit.
  auto flippedBits = [&](const std::vector<std::uint8_t>& reading, int* bytesChanged) {
    int bits = 0;
    *bytesChanged = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const int n = std::popcount(static_cast<unsigned>(reading[i] ^ bytes[i]));
      bits += n;
      if (n != 0) ++*bytesChanged;
    }
    return bits;
  };
  int changed = 0;
  EXPECT_EQ(flippedBits(readings[0], &changed), 16 * 528);  // flip=1: every byte, one bit
  EXPECT_EQ(changed, 16 * 528);
  EXPECT_EQ(flippedBits(readings[1], &changed), changed);  // one bit per changed byte
  EXPECT_GT(changed, 40);                                  // about 84 of 8448
  EXPECT_LT(changed, 140);
  EXPECT_EQ(readings[1], readings[2]);  // same seed, same flips
}

TEST(SimProtocol, CloseEndsAnyCommandAndOpenMovesTheRegisters) {
  auto player = MakeSim("sim:,blocks=16");
  RawHost old(*player);
  old.Command({0x05, 0x47, 0x00, 0x01, 0x04});
  old.Control(0x00);
  // Closed in the middle of a block read, with the answer still pending. Close drops the command
  // without counting it as abandoned.
  player->Close();
  ASSERT_EQ(player->Open(0x278), 1);
  // The host must be given the new base as well, since the registers now start at 0x278.
  RawHost moved(*player, 0x278);
  std::vector<std::uint8_t> sector(528);
  EXPECT_TRUE(moved.ReadSector(0, 0, sector.data()));
  EXPECT_EQ(sector[0], 0xFF);
  // Block 0 holds the map without any format having been run. Index 16 is the first past the 16
  // blocks and so holds the filler 0xCC.
  EXPECT_EQ(sector[16], 0xCC);
  ExpectNoViolations(*player);
}

}  // namespace
}  // namespace mpman::test
