/*
 * Converts between line levels and PC register values by flipping the inverted bits with fixed
 * masks; no state is kept, so the caller must pass in the current direction.
 */
#include "link/backends/ieee1284_translate.h"

namespace mpman::backends {

std::uint8_t StatusRegisterFromLines(int lines) {
  // Line levels 0x78 become register value 0xF8.
  return static_cast<std::uint8_t>((lines & 0xFF) ^ kStatusInvertedBits);
}

ControlWrite PlanControlWrite(std::uint8_t value, bool reverseNow) {
  ControlWrite write;
  write.lines = static_cast<std::uint8_t>((value & kControlLineBits) ^ kControlInvertedBits);
  write.reverse = (value & kDataDirectionBit) != 0;
  write.changeDirection = write.reverse != reverseNow;
  return write;
}

std::uint8_t ControlRegisterFromLines(int lines, bool reverse) {
  auto value = static_cast<std::uint8_t>(((lines & kControlLineBits) ^ kControlInvertedBits) &
                                         kControlLineBits);
  return reverse ? static_cast<std::uint8_t>(value | kDataDirectionBit) : value;
}

}  // namespace mpman::backends
