// The libieee1284 backend's translation between PC register values and line levels, checked
// against libieee1284's own bit names and the pin levels of a PC parallel port: Busy and the
// Strobe, Auto-Feed and Select-In outputs are inverted by the port hardware, Init is not,
// and control bit 5 is the data direction, no line.
#include "link/backends/ieee1284_translate.h"

#include <gtest/gtest.h>
#include <ieee1284.h>

namespace mpman::backends {
namespace {

struct StatusCase {
  const char* awaited;
  std::uint8_t reg;  // what the link compares with
  int lines;         // what ieee1284_read_status reports
};

// The four awaited status values; the low nibble (reserved lines) passes unchanged.
const StatusCase kStatusCases[] = {
    // 0xB0: Busy register bit set = the Busy pin low; Paper-End and Select high.
    {"0xB0 before a data phase", 0xB0, S1284_PERROR | S1284_SELECT},
    // 0x30: Busy pin high.
    {"0x30 after a sector", 0x30, S1284_BUSY | S1284_PERROR | S1284_SELECT},
    {"0x70 after the last sector", 0x70, S1284_BUSY | S1284_NACK | S1284_PERROR | S1284_SELECT},
    {"0xF0 after the format byte", 0xF0, S1284_NACK | S1284_PERROR | S1284_SELECT},
    {"nothing but Busy", 0x80, 0x00},
    {"low nibble kept", 0xB7, S1284_PERROR | S1284_SELECT | 0x07},
    {"nFault line", 0x08, S1284_BUSY | S1284_NFAULT},
};

TEST(Ieee1284Translate, StatusRegisterFromLineLevels) {
  for (const StatusCase& c : kStatusCases) {
    EXPECT_EQ(StatusRegisterFromLines(c.lines), c.reg) << c.awaited;
  }
}

struct ControlCase {
  std::uint8_t reg;  // a value the link writes to the control register
  // Pin levels libieee1284 must be given: true = high.
  bool nStrobe, nAutoFd, nInit, nSelectIn;
  bool input;  // data lines switched to input
};

// The six control values the link writes.
const ControlCase kControlCases[] = {
    {0x0C, true, true, true, false, false},   // Select-In and Init: nSelectIn low, nInit high
    {0x04, true, true, true, true, false},    // Init alone
    {0x00, true, true, false, true, false},   // nothing set: nInit low, the rest high
    {0x02, true, false, false, true, false},  // Auto-Feed: the write strobe, nAutoFd low
    {0x21, false, true, false, true, true},   // Strobe with input: the read strobe
    {0x20, true, true, false, true, true},    // input alone
};

int Lines(const ControlCase& c) {
  return (c.nStrobe ? C1284_NSTROBE : 0) | (c.nAutoFd ? C1284_NAUTOFD : 0) |
         (c.nInit ? C1284_NINIT : 0) | (c.nSelectIn ? C1284_NSELECTIN : 0);
}

TEST(Ieee1284Translate, ControlRegisterToLineLevelsAndDirection) {
  for (const ControlCase& c : kControlCases) {
    SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int(c.reg));
    for (bool inputNow : {false, true}) {
      ControlWrite write = PlanControlWrite(c.reg, inputNow);
      EXPECT_EQ(write.lines, Lines(c));
      EXPECT_EQ(write.reverse, c.input);
      EXPECT_EQ(write.changeDirection, c.input != inputNow);
    }
    EXPECT_EQ(ControlRegisterFromLines(Lines(c), c.input), c.reg);
  }
}

TEST(Ieee1284Translate, BitsWithoutALineAreDropped) {
  // Interrupt enable (bit 4) and bits 6 and 7 have no pin.
  EXPECT_EQ(PlanControlWrite(0xD4, false).lines, PlanControlWrite(0x04, false).lines);
  EXPECT_FALSE(PlanControlWrite(0xD4, false).reverse);
}

// The direction changes only where the read phase begins and ends; the order of the two
// calls is checked end to end, through libieee1284 and the stand-in of the kernel
// (mpman_ppdev_test.cpp).
TEST(Ieee1284Translate, DirectionChangesOnlyAroundTheReadPhase) {
  struct Step {
    std::uint8_t reg;
    bool change;
  };
  // A sector's read phase: two read strobes, then the closing 0x04.
  const Step kSteps[] = {{0x00, false}, {0x21, true}, {0x20, false}, {0x21, false},
                         {0x20, false}, {0x04, true}, {0x0C, false}};
  bool input = false;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int(step.reg));
    ControlWrite write = PlanControlWrite(step.reg, input);
    EXPECT_EQ(write.changeDirection, step.change);
    input = write.reverse;
  }
  EXPECT_FALSE(input);
}

}  // namespace
}  // namespace mpman::backends
