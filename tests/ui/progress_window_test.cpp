// The per-block refresh of the progress window and its Cancel command, against the recording
// UI and the test clock.
#include "ui/progress_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_ui.h"
#include "tests/support/test_clock.h"
#include "ui/resource_ids.h"

namespace mpman {
namespace {

// Gives each test a fresh clock, recording UI and open progress window. BeginTransferProgress ties
// these into a TransferProgress, and UpdateProgress then gets the index of the block about to be
// sent, so a file's last call passes total - 1. The tests read the results back from the UI's
// texts, bar position and call log.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is process-wide, so a value left by another test would otherwise show up here;
    // TearDown clears it again for the tests that follow.
    cancelRequested = 0;
    window_ = ui_.CreateProgressWindow(ui_.host());
  }
  void TearDown() override { cancelRequested = 0; }

  // Runs the refresh the way a transfer does, before each of total blocks.
  void RunFile(std::uint32_t total) {
    // The progress record ends with this call, while the texts and bar stay on window_, which is
    // what lets a test look at what a second file finds there.
    TransferProgress progress = BeginTransferProgress(ui_, clock_, window_);
    for (std::uint32_t i = 0; i < total; ++i) UpdateProgress(progress, i, total);
  }

  test::TestClock clock_;  // the calendar moves only with Advance
  test::RecordingUi ui_;
  WindowRef window_ = nullptr;
};

// The percentage is the block index times 100 over the total, rounded down, and a redraw comes
// when it differs from the last one shown. For 3 blocks the indices 0, 1 and 2 give 0, 33 and 66:
// two redraws, as 0 equals the starting value.
TEST_F(ProgressTest, RedrawsOnlyWhenTheWholePercentageChangesAndNeverShows100) {
  struct Case {
    std::uint32_t blocks;
    int redraws;
    std::string firstPercent;
    std::string lastPercent;
    int barEnd;
  };
  // A single block has only index 0, so nothing is drawn and the texts stay empty. With 4094
  // blocks many indices share a percentage, and the last, 4093, still rounds down to 99, which
  // leaves 99 redraws just as with 250.
  const Case cases[] = {
      {1, 0, "", "", 0},
      {2, 1, "50 %", "50 %", 50},
      {3, 2, "33 %", "66 %", 66},
      {250, 99, "1 %", "99 %", 99},
      {4094, 99, "1 %", "99 %", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("blocks " + std::to_string(c.blocks));
    // A fresh UI for each case keeps the log counts and the bar position from adding up across
    // cases.
    test::RecordingUi ui;
    WindowRef window = ui.CreateProgressWindow(ui.host());
    TransferProgress progress = BeginTransferProgress(ui, clock_, window);
    EXPECT_EQ(progress.bar, ui.GetControl(window, ids::kProgressBar));
    for (std::uint32_t i = 0; i < c.blocks; ++i) UpdateProgress(progress, i, c.blocks);

    std::vector<std::string> percents = ui.Lines("SetControlText 1060");
    // Must stop the test on a mismatch, since front() and back() below need a non-empty list.
    ASSERT_EQ(static_cast<int>(percents.size()), c.redraws);
    EXPECT_EQ(ui.Count("MoveBar"), c.redraws);
    EXPECT_EQ(ui.Count("SetControlText 1165"), c.redraws);
    EXPECT_EQ(ui.Count("SetControlText 1166"), c.redraws);
    if (c.redraws > 0) {
      EXPECT_EQ(percents.front(), "SetControlText 1060 '" + c.firstPercent + "'");
      EXPECT_EQ(percents.back(), "SetControlText 1060 '" + c.lastPercent + "'");
    }
    EXPECT_EQ(ui.Text(window, ids::kPercentText), c.lastPercent);
    EXPECT_EQ(ui.BarPosition(window), c.barEnd);
    EXPECT_EQ(ui.Count("SetControlText 1060 '100 %'"), 0);
    EXPECT_TRUE(ui.misuse().empty());
  }
}

// Block 2 of 250 is 0.8 %, rounded down to the 0 already held in lastShown; block 3 is 1.2 % and
// becomes the first redraw.
TEST_F(ProgressTest, TwoHundredFiftyBlocksDrawNothingBeforeBlock3) {
  TransferProgress progress = BeginTransferProgress(ui_, clock_, window_);
  for (std::uint32_t i = 0; i < 3; ++i) UpdateProgress(progress, i, 250);
  EXPECT_EQ(ui_.Count("SetControlText"), 0);
  EXPECT_EQ(progress.lastShown, 0);
  UpdateProgress(progress, 3, 250);
  EXPECT_EQ(ui_.Text(window_, ids::kPercentText), "1 %");
  EXPECT_EQ(progress.lastShown, 1);
}

// The projected total is elapsed time times 100 over the percentage, with the fraction of a second
// dropped: 9 s at 37 % gives 24.3, shown as 0:24. Minutes are not carried into hours, so 3600 s
// reads 60:00.
TEST_F(ProgressTest, ShowsElapsedAndProjectedTotalTime) {
  struct Case {
    std::int64_t elapsed;
    std::uint32_t percent;  // done of 100 blocks
    const char* time;
    const char* estimate;
  };
  const Case cases[] = {
      {0, 1, "0:00", "0:00"},   {30, 25, "0:30", "2:00"},     {61, 50, "1:01", "2:02"},
      {75, 50, "1:15", "2:30"}, {3600, 99, "60:00", "60:36"}, {9, 37, "0:09", "0:24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.elapsed) + " s at " + std::to_string(c.percent) + " %");
    // Begun before the clock advances, so elapsed time counts from here although clock_ keeps
    // running through the cases. It also puts lastShown back to 0, without which the second case
    // at 50 % would not redraw.
    TransferProgress progress = BeginTransferProgress(ui_, clock_, window_);
    clock_.Advance(c.elapsed);
    UpdateProgress(progress, c.percent, 100);
    EXPECT_EQ(ui_.Text(window_, ids::kPercentText), std::to_string(c.percent) + " %");
    EXPECT_EQ(ui_.Text(window_, ids::kTimeText), c.time);
    EXPECT_EQ(ui_.Text(window_, ids::kEstimateText), c.estimate);
  }
}

TEST_F(ProgressTest, ASecondFileStartsAgainAndKeepsTheOldTextsUntilItsFirstRedraw) {
  RunFile(3);
  ASSERT_EQ(ui_.Text(window_, ids::kPercentText), "66 %");
  ui_.SetBarRange(ui_.GetControl(window_, ids::kProgressBar), 0, 100);

  TransferProgress progress = BeginTransferProgress(ui_, clock_, window_);
  EXPECT_EQ(progress.lastShown, 0);
  // The bar starts again with the file, so that it agrees with the percentage.
  EXPECT_EQ(ui_.BarPosition(window_), 0);
  // Block 0 of 4 is 0 %, equal to the fresh lastShown, so the first file's text stays.
  UpdateProgress(progress, 0, 4);
  EXPECT_EQ(ui_.Text(window_, ids::kPercentText), "66 %");
  UpdateProgress(progress, 1, 4);
  EXPECT_EQ(ui_.Text(window_, ids::kPercentText), "25 %");
  // Counted from 0 for the new file, not from the 66 left by the first.
  EXPECT_EQ(ui_.Lines("MoveBar").back(), "MoveBar 25");
  EXPECT_EQ(ui_.BarPosition(window_), 25);
}

TEST_F(ProgressTest, TheTimeIsReadOnlyWhenARedrawIsDue) {
  TransferProgress progress = BeginTransferProgress(ui_, clock_, window_);
  // Taken after the begin call, so that any reading of the start time is left out of the count.
  std::uint64_t reads = clock_.calendarReads();
  for (std::uint32_t i = 0; i < 3; ++i) UpdateProgress(progress, i, 250);
  EXPECT_EQ(clock_.calendarReads(), reads);
  UpdateProgress(progress, 3, 250);
  EXPECT_EQ(clock_.calendarReads(), reads + 1);
}

TEST_F(ProgressTest, OnlyTheCancelCommandSetsTheFlag) {
  struct Case {
    int id;
    int flag;
  };
  // The low 16 bits carry the command id, as in a Windows WM_COMMAND parameter: 0x10002 counts as
  // 2 and cancels, 0x20001 counts as 1 and does not. The handler returns true for the other ids
  // too.
  const Case cases[] = {{2, 1}, {0x10002, 1}, {1, 0}, {1059, 0}, {0x20001, 0}};
  for (const Case& c : cases) {
    cancelRequested = 0;
    EXPECT_TRUE(ProgressWindowCommand(c.id));
    EXPECT_EQ(cancelRequested, c.flag) << "id " << c.id;
  }
  // A second press changes nothing.
  ProgressWindowCommand(2);
  ProgressWindowCommand(2);
  EXPECT_EQ(cancelRequested, 1);
}

TEST_F(ProgressTest, PumpDrainsEventsAndCancelArrivesOnlyThere) {
  // Scripts the cancel for the second drain, so the first pump must leave the flag at 0.
  ui_.CancelAtPump(2);
  PumpMessages(ui_, window_);
  EXPECT_EQ(cancelRequested, 0);
  PumpMessages(ui_, window_);
  EXPECT_EQ(cancelRequested, 1);
  EXPECT_EQ(ui_.pumps(), 2);
  EXPECT_EQ(ui_.Lines("DrainEvents"), (std::vector<std::string>{"DrainEvents 1", "DrainEvents 2"}));
  // The window stays open: the command never destroys it.
  EXPECT_TRUE(ui_.Exists(window_));
}

}  // namespace
}  // namespace mpman
