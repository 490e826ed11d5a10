// The spare record of data blocks, as the upload fills it and the player stores it.
#include <gtest/gtest.h>

#include <cstring>

#include "device/layout.h"

namespace mpman::test {
namespace {

using layout::DataBlockSpare;

TEST(DataBlockSpare, ClearZeroesAllSixteenBytes) {
  DataBlockSpare spare;
  // Filled with a nonzero pattern first, so that a byte Clear leaves out shows up.
  std::memset(&spare, 0xA5, sizeof spare);
  spare.Clear();
  const std::uint8_t zeros[16] = {};
  EXPECT_EQ(std::memcmp(&spare, zeros, sizeof zeros), 0);
}

TEST(DataBlockSpare, DeviceOrderIsBigEndianWithTheTagUntouched) {
  DataBlockSpare spare;
  spare.Clear();
  std::memcpy(spare.tag, layout::TagOf(1), layout::kTagBytes);
  spare.index = 0x0102;
  spare.previous = 2;
  spare.current = 4095;
  spare.next = layout::kNoNextBlock;
  spare.bytesUsed = 3616;
  spare.ToDeviceOrder();

  // Each number lies high byte first: 4095 is 0x0FFF and gives 0F FF, 3616 is 0x0E20 and gives 0E
  // 20. The tag is text and keeps its order, and the last two bytes are still the zeros of Clear.
  const std::uint8_t expected[16] = {'m',  'p',  '3',  0,    0x01, 0x02, 0x00, 0x02,
                                     0x0F, 0xFF, 0xFF, 0xFF, 0x0E, 0x20, 0x00, 0x00};
  std::uint8_t bytes[16];
  std::memcpy(bytes, &spare, sizeof bytes);
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
}

}  // namespace
}  // namespace mpman::test
