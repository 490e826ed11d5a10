// Status handshakes, the checksum and the retry pause.
#include "link/link_operations.h"
#include "tests/link/link_fixture.h"

namespace mpman::test {
namespace {

// Queues status bytes on the recording port and checks what the link's smallest steps make of
// them: the status wait, the checksum, the retry pause and the framing of a command byte. A wait
// gives 1 at the first status whose high nibble matches and 0 once its reads are used up.
struct HandshakeCase {
  std::uint8_t status;
  int expected;
  int result;
};

class Handshake : public LinkTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(Handshake, ComparesTheHighNibbleOnly) {
  port_.QueueStatus(GetParam().status);
  EXPECT_EQ(WaitStatus(dev().link, GetParam().expected), GetParam().result);
}

// The low nibble varies while the high one matches: 0xB7 satisfies 0xB0.
INSTANTIATE_TEST_SUITE_P(Values, Handshake,
                         ::testing::Values(HandshakeCase{0xB7, 0xB0, 1},
                                           HandshakeCase{0xB0, 0xB0, 1},
                                           HandshakeCase{0x3F, 0x30, 1},
                                           HandshakeCase{0x7F, 0x70, 1},
                                           HandshakeCase{0xF0, 0xF0, 1}));

TEST_F(LinkTest, AWrongStatusNeverSatisfiesAndCostsExactly32768Reads) {
  // 40000 queued answers outlast the wait, so its own limit ends it, not an empty queue.
  port_.QueueStatus(0xF0, 40000);  // 0xF0 is not 0x70
  EXPECT_EQ(WaitStatus(dev().link, 0x70), 0);
  EXPECT_EQ(port_.statusReads(), 32768u);
  EXPECT_EQ(port_.log().size(), 32768u);
}

TEST_F(LinkTest, HandshakeReturnsAtTheFirstMatch) {
  // 99 misses and one match make the 100 reads.
  port_.QueueStatus(0x00, 99);
  port_.QueueStatus(0xB0);
  EXPECT_EQ(WaitStatus(dev().link, 0xB0), 1);
  EXPECT_EQ(port_.statusReads(), 100u);
}

TEST(Checksum, WrapsModulo256AndIgnoresEmptyInput) {
  const std::uint8_t bytes[] = {0xFF, 0x02};
  // 0xFF + 0x02 is 0x101, of which the low byte 0x01 remains.
  EXPECT_EQ(Checksum(bytes, 2), 0x01);
  EXPECT_EQ(Checksum(nullptr, 2), 0);
  EXPECT_EQ(Checksum(bytes, 0), 0);
  EXPECT_EQ(Checksum(bytes, -5), 0);
}

TEST_F(LinkTest, RetryPauseSpinsOnTheClockFor250Ms) {
  std::uint64_t before = clock_.ms();
  RetryPause(dev().link);
  EXPECT_GE(clock_.ms() - before, 250u);
  EXPECT_LE(clock_.ms() - before, 252u);
  EXPECT_TRUE(port_.log().empty());  // nothing else happens meanwhile
}

TEST_F(LinkTest, CommandByteIsFramedAndSettles) {
  SendCommandByte(dev().link, 0x45);
  Wire w;
  w.CommandByte(0x45);
  EXPECT_EQ(DescribeDifference(w.accesses(), port_.log()), "");
}

}  // namespace
}  // namespace mpman::test
