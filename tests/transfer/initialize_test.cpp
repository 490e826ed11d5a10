// Initialize on the simulated player: the player formats itself, and the directory read
// afterwards finds it empty. The calendar moves one second at every pump.
#include <gtest/gtest.h>

#include <string>

#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"
#include "ui/resource_ids.h"

namespace mpman::test {
namespace {

class InitializeTest : public SimFixture {
 protected:
  // A player that holds one file in its stored directory.
  void StartWithAFile(int formatSeconds) {
    StartPlayer(300);
    const fs::path path = PcFile("old.mp3", Pattern(9000, 30));
    ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1);
    ASSERT_EQ(dev().TxDirectory(), 1);
    sim::SimOptions options;
    options.formatSeconds = formatSeconds;
    StartPlayer(options, false);
    ASSERT_EQ(dev().entryCount, 1);
    ui_.OnPump([this](int) { clock_.Advance(1); });
  }
};

TEST_F(InitializeTest, FormatsAndReadsTheEmptyDirectory) {
  StartWithAFile(5);
  EXPECT_EQ(dev().Initialize(window_), 1) << dev().GetErrorText();
  EXPECT_EQ(dev().entryCount, 0);
  EXPECT_EQ(dev().freeBlocks, 298);
  EXPECT_EQ(dev().GetErrorCode(), 0);
  // The pass at 4 seconds draws 10 per cent; the clock moves on during its pump, and its
  // status read sees the format done after 5 seconds.
  EXPECT_EQ(ui_.Text(window_, ids::kPercentText), "10 %");
  EXPECT_EQ(ui_.Text(window_, ids::kTimeText), "0:04");
  EXPECT_TRUE(player_->violations().empty());
}

TEST_F(InitializeTest, APlayerSlowerThanTheDeadlineFailsWithoutAnErrorCode) {
  StartWithAFile(60);
  EXPECT_EQ(dev().Initialize(window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), 0);
  EXPECT_EQ(ui_.Text(window_, ids::kPercentText), "98 %");
  // The directory part is not read again: the old entry is still in the record.
  EXPECT_EQ(dev().entryCount, 1);
}

}  // namespace
}  // namespace mpman::test
