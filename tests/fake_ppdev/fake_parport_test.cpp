// The stand-in answers as ppdev and parport_pc do: the end-to-end tests of mpman through
// libieee1284 are worth only what these answers are.
#include "tests/fake_ppdev/fake_parport.h"

#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <vector>

#include "tests/support/recording_port.h"

namespace mpman::fakeppdev {
namespace {

using test::Access;

Access Out(std::uint16_t port, std::uint8_t value) {
  return {false, port, value};
}
Access In(std::uint16_t port, std::uint8_t value) {
  return {true, port, value};
}

class FakeParportTest : public testing::Test {
 protected:
  int Byte(unsigned long request, unsigned char value, OpenFile* file = nullptr) {
    return port_.Ioctl(file != nullptr ? *file : file_, request, &value);
  }
  int Number(unsigned long request, int value, OpenFile* file = nullptr) {
    return port_.Ioctl(file != nullptr ? *file : file_, request, &value);
  }
  int Plain(unsigned long request, OpenFile* file = nullptr) {
    return port_.Ioctl(file != nullptr ? *file : file_, request, nullptr);
  }

  test::RecordingPort registers_;
  FakeParport port_{registers_, {PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE, false}};
  OpenFile file_;
};

TEST_F(FakeParportTest, OnlyTheModesAndExclusivityWithoutAClaim) {
  unsigned modes = 0;
  EXPECT_EQ(port_.Ioctl(file_, PPGETMODES, &modes), 0);
  EXPECT_EQ(modes, unsigned{PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE});
  EXPECT_EQ(Number(PPSETMODE, IEEE1284_MODE_BYTE), 0);
  EXPECT_EQ(Plain(PPEXCL), 0);
  for (unsigned long request : {PPRSTATUS, PPRDATA, PPRCONTROL, PPWDATA, PPWCONTROL}) {
    EXPECT_EQ(Byte(request, 0), -EINVAL) << std::hex << request;
  }
  EXPECT_EQ(Number(PPDATADIR, 1), -EINVAL);
  EXPECT_EQ(Plain(PPRELEASE), -EINVAL);
  EXPECT_TRUE(registers_.log().empty());
}

// The four lines and the direction bit are written apart, each on its own register write;
// the control register reads back from the driver's copy, without an access.
TEST_F(FakeParportTest, EachIoctlIsTheRegisterAccessOfParportPc) {
  ASSERT_EQ(Plain(PPCLAIM), 0);
  EXPECT_EQ(Byte(PPWCONTROL, 0x21), 0);
  EXPECT_EQ(Number(PPDATADIR, 1), 0);
  EXPECT_EQ(Byte(PPWCONTROL, 0x04), 0);
  unsigned char control = 0xFF;
  EXPECT_EQ(port_.Ioctl(file_, PPRCONTROL, &control), 0);
  EXPECT_EQ(control, 0x04);
  ppdev_frob_struct frob{0x21, 0x21};
  EXPECT_EQ(port_.Ioctl(file_, PPFCONTROL, &frob), 0);
  EXPECT_EQ(Number(PPDATADIR, 0), 0);
  registers_.QueueStatus(0x78);
  registers_.QueueData(0x5A);
  unsigned char status = 0, data = 0;
  EXPECT_EQ(port_.Ioctl(file_, PPRSTATUS, &status), 0);
  EXPECT_EQ(port_.Ioctl(file_, PPRDATA, &data), 0);
  EXPECT_EQ(status, 0x78);
  EXPECT_EQ(data, 0x5A);
  EXPECT_EQ(Byte(PPWDATA, 0xA5), 0);
  const std::vector<Access> expected = {
      Out(0x37A, 0x0C),  // the claim restores the new device's state
      Out(0x37A, 0x01), Out(0x37A, 0x21), Out(0x37A, 0x24), Out(0x37A, 0x25),
      Out(0x37A, 0x05), In(0x379, 0x78),  In(0x378, 0x5A),  Out(0x378, 0xA5)};
  EXPECT_EQ(registers_.log(), expected);

  EXPECT_EQ(Number(PPNEGOT, IEEE1284_MODE_COMPAT), 0);
  EXPECT_EQ(Number(PPNEGOT, IEEE1284_MODE_ECP), -EIO);
  EXPECT_EQ(Plain(0x5401), -EINVAL);  // a terminal's request
  EXPECT_EQ(registers_.log().size(), expected.size());
}

TEST_F(FakeParportTest, ClaimsOfOneAndOfTwoOpenFiles) {
  ASSERT_EQ(Plain(PPCLAIM), 0);
  EXPECT_EQ(Plain(PPCLAIM), -EINVAL);
  EXPECT_EQ(Plain(PPEXCL), -EINVAL);  // registered already, and not alone
  EXPECT_EQ(Byte(PPWCONTROL, 0x00), 0);
  EXPECT_EQ(Plain(PPRELEASE), 0);
  ASSERT_EQ(Plain(PPCLAIM), 0);  // restores 0x00, what the release saved

  OpenFile other;
  EXPECT_EQ(Plain(PPCLAIM, &other), -EINTR);
  EXPECT_NE(port_.trouble(), "");
  port_.Closed(file_);
  EXPECT_EQ(Plain(PPCLAIM, &other), 0);  // a new device starts from 0x0C
  const std::vector<Access> expected = {Out(0x37A, 0x0C), Out(0x37A, 0x00), Out(0x37A, 0x00),
                                        Out(0x37A, 0x0C)};
  EXPECT_EQ(registers_.log(), expected);
}

TEST(FakeParport, APortHeldByAnotherDriverIsNeverClaimed) {
  test::RecordingPort registers;
  FakeParport port(registers, {PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE, true});
  OpenFile file;
  EXPECT_EQ(port.Ioctl(file, PPCLAIM, nullptr), -ENXIO);
  EXPECT_EQ(port.Ioctl(file, PPCLAIM, nullptr), -ENXIO);
  EXPECT_TRUE(registers.log().empty());
}

}  // namespace
}  // namespace mpman::fakeppdev
