// Translation between the PC register values that the link writes and reads and the line
// values that libieee1284 speaks.
//
// libieee1284 reports and takes the levels of the lines, while the link works with the
// registers of a PC parallel port, where the hardware inverts some lines:
//   status:  Busy (bit 7) reads inverted in the register;
//   control: Strobe (bit 0), Auto-Feed (bit 1) and Select-In (bit 3) are inverted, Init
//            (bit 2) is not; bit 5 is no line at all but the direction of the data lines,
//            which libieee1284 switches with ieee1284_data_dir.
// These functions hold that mapping and nothing else, so that it can be checked without a
// port.
#pragma once

#include <cstdint>

namespace mpman::backends {

// The register bits that libieee1284 flips (S1284_INVERTED, C1284_INVERTED).
inline constexpr std::uint8_t kStatusInvertedBits = 0x80;
inline constexpr std::uint8_t kControlInvertedBits = 0x0B;
// The four control lines, and the data-direction bit of the control register.
inline constexpr std::uint8_t kControlLineBits = 0x0F;
inline constexpr std::uint8_t kDataDirectionBit = 0x20;

// The status register value for the line levels that ieee1284_read_status reports.
std::uint8_t StatusRegisterFromLines(int lines);

// What one write of the control register becomes in libieee1284 calls.
struct ControlWrite {
  std::uint8_t lines = 0;  // the value for ieee1284_write_control
  bool reverse = false;    // the data direction for ieee1284_data_dir (true: input)
  // Whether ieee1284_data_dir must be called at all. It is called before the control lines
  // are written, both ways: ppdev makes the direction a control write of its own, and so
  // every change of the lines meets the data direction of the same register value, as with
  // direct access (the PC's drivers are off before a read strobe asks the player to drive,
  // and back on when the closing 0x04 tells it to let go).
  bool changeDirection = false;
};

// The calls for writing value to the control register, given whether the data lines are
// switched to input now. Bits 4, 6 and 7 have no line and are dropped.
ControlWrite PlanControlWrite(std::uint8_t value, bool reverseNow);

// The control register value that line levels and a data direction stand for; the inverse of
// PlanControlWrite for the bits that have a meaning.
std::uint8_t ControlRegisterFromLines(int lines, bool reverse);

}  // namespace mpman::backends
