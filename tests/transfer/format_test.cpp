// The media format against a scripted port, the recording UI and the test clock. The clock
// moves one second at every pump, so each pass of the wait is one second and the 40-second
// wait ends at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/mpman_device.h"
#include "link/link_operations.h"
#include "tests/support/recording_port.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_clock.h"
#include "tests/support/wire.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"

namespace mpman {
namespace {

constexpr std::uint8_t kIdle = 0x08;

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_unique<MPManDevice>();
    device_->Attach(&port_, &clock_, &progress_);
    device_->Reset();
    ASSERT_EQ(device_->Setup(0x378), 1);
    device_->SetError(7, "an earlier failure");
    port_.ClearLog();
    cancelRequested = 0;
    window_ = ui_.CreateProgressWindow(ui_.host());
  }
  void TearDown() override { cancelRequested = 0; }

  // The command phase up to and including the 20 settle reads, answered with 0xF0.
  static test::Wire CommandPhase(std::uint8_t operation) {
    test::Wire w(0x378, kIdle);
    w.Command({0x05, operation, 0x04}).Control(0x00).Data(0xFF).Status(0xF0);
    w.Control(0x0C).Data(0x05).Control(0x04).Status(kIdle, 20);
    return w;
  }

  // One second per pass; the percentages and bar positions seen at each pump.
  void OneSecondPerPass() {
    ui_.OnPump([this](int) {
      percents_.push_back(ui_.Text(window_, ids::kPercentText));
      bars_.push_back(ui_.BarPosition(window_));
      clock_.Advance(1);
    });
  }

  void ExpectErrorStateUntouched() {
    EXPECT_EQ(device_->GetErrorCode(), 7);
    EXPECT_STREQ(device_->GetErrorText(), "an earlier failure");
  }

  test::RecordingPort port_{0x378, kIdle};
  test::TestClock clock_{1};  // calendar moves only with Advance
  test::RecordingUi ui_;
  WindowProgress progress_{ui_, clock_};
  std::unique_ptr<MPManDevice> device_;
  WindowRef window_ = nullptr;
  std::vector<std::string> percents_;
  std::vector<int> bars_;
};

TEST_F(FormatTest, CompletionAtTheFirstPassShowsZeroAndLeavesTheEstimate) {
  struct Case {
    int large;
    std::uint8_t operation;
  };
  for (Case c : {Case{0, 0x43}, Case{1, 0x63}}) {
    SCOPED_TRACE("large " + std::to_string(c.large));
    test::RecordingUi ui;
    WindowProgress progress(ui, clock_);
    device_->Attach(&port_, &clock_, &progress);
    WindowRef window = ui.CreateProgressWindow(ui.host());
    device_->SetGeometry(c.large);
    port_.ClearLog();
    test::Wire expected = CommandPhase(c.operation);
    expected.Status(0x70);
    port_.Script(expected);
    // A format that misses the completion ends at the deadline instead of spinning forever.
    ui.OnPump([this](int) { clock_.Advance(1); });

    EXPECT_EQ(device_->Format(window), 1);
    EXPECT_EQ(test::DescribeDifference(expected.accesses(), port_.log()), "");
    EXPECT_EQ(ui.Text(window, ids::kPercentText), "0 %");
    EXPECT_EQ(ui.Text(window, ids::kTimeText), "0:00");
    EXPECT_EQ(ui.Count("SetControlText 1166"), 0);
    EXPECT_EQ(ui.Lines("MoveBar"), std::vector<std::string>{"MoveBar -100"});
    EXPECT_EQ(ui.BarPosition(window), 0);
    EXPECT_EQ(ui.pumps(), 1);
    ExpectErrorStateUntouched();
  }
}

TEST_F(FormatTest, TimesOutAtTheDeadlineAfterShowing98) {
  OneSecondPerPass();
  port_.Script(CommandPhase(0x43));  // then the idle status forever: never complete

  const LinkStatus status = FormatMedia(device_->link, progress_, window_);
  EXPECT_EQ(status.failure, LinkFailure::kFormatTimedOut);
  EXPECT_EQ(device_->LinkResult(status), 0);
  // Passes at 0..39 seconds; the pass at 40 ends the wait before it pumps.
  ASSERT_EQ(ui_.pumps(), 40);
  std::vector<std::string> percents = ui_.Lines("SetControlText 1060");
  ASSERT_EQ(percents.size(), 40u);
  const char* firstSteps[] = {"0 %", "3 %", "5 %", "8 %", "10 %", "13 %"};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(percents[k], std::string("SetControlText 1060 '") + firstSteps[k] + "'");
  }
  EXPECT_EQ(percents.back(), "SetControlText 1060 '98 %'");
  EXPECT_EQ(ui_.Count("SetControlText 1060 '100 %'"), 0);
  // The bar follows the done percentage.
  for (std::size_t k = 0; k < bars_.size(); ++k) {
    EXPECT_EQ(std::to_string(bars_[k]) + " %", percents_[k]) << "pass " << k;
  }
  EXPECT_EQ(ui_.Text(window_, ids::kTimeText), "0:39");
  // The deadline is checked first in a pass: every pass that pumped also read the status.
  EXPECT_EQ(port_.statusReads(), 120u * 3 + 1 + 20 + 40);
  ExpectErrorStateUntouched();
  // Nothing is sent after the wait: the last access is a status read of the last pass.
  EXPECT_TRUE(port_.log().back().in);
}

TEST_F(FormatTest, EstimateIsTheProjectedTotalTime) {
  OneSecondPerPass();
  std::vector<std::string> estimates;
  ui_.OnPump([&](int pump) {
    estimates.push_back(ui_.Text(window_, ids::kEstimateText));
    if (pump == 11) port_.QueueStatus(0x70);
    clock_.Advance(1);
  });
  port_.Script(CommandPhase(0x43));
  EXPECT_EQ(device_->Format(window_), 1);
  ASSERT_EQ(estimates.size(), 11u);
  EXPECT_EQ(estimates[0], "");       // 0 % done: not drawn
  EXPECT_EQ(estimates[1], "0:33");   // 1 s at 3 %
  EXPECT_EQ(estimates[10], "0:40");  // 10 s at 25 %
}

// Redrawn only when the remaining percentage changes, and never for a remaining 0: here the
// calendar stands still for two passes, then reaches the deadline between the deadline test
// and the seconds-left read of the third pass.
TEST_F(FormatTest, RedrawsOnlyOnAChangeAndNeverForNothingRemaining) {
  ui_.OnPump([this](int pump) {
    if (pump == 2) {
      clock_.Advance(38);
      clock_.SetSecondsEvery(1);  // the next reads see 39, then 40 seconds
    }
  });
  port_.Script(CommandPhase(0x43));
  port_.QueueStatus(kIdle, 2);
  port_.QueueStatus(0x70);
  EXPECT_EQ(device_->Format(window_), 1);
  EXPECT_EQ(ui_.pumps(), 3);
  EXPECT_EQ(ui_.Lines("SetControlText 1060"),
            std::vector<std::string>{"SetControlText 1060 '0 %'"});
  EXPECT_EQ(ui_.Count("MoveBar"), 1);
  EXPECT_EQ(ui_.Text(window_, ids::kPercentText), "0 %");
}

TEST_F(FormatTest, OnlyAHighNibbleOf7IsCompletion) {
  OneSecondPerPass();  // a status taken for completion too late ends at the deadline
  port_.Script(CommandPhase(0x43));
  port_.QueueStatus(0xF0);
  port_.QueueStatus(0xB0);
  port_.QueueStatus(0x30);
  port_.QueueStatus(0x7F);
  EXPECT_EQ(device_->Format(window_), 1);
  EXPECT_EQ(ui_.pumps(), 4);
}

TEST_F(FormatTest, CancelEndsThePassBeforeTheStatusIsRead) {
  struct Case {
    const char* when;
    bool setBefore;
    int pump;
  };
  for (Case c : {Case{"pressed at the third pump", false, 3}, Case{"already set", true, 1}}) {
    SCOPED_TRACE(c.when);
    test::RecordingUi ui;
    WindowProgress progress(ui, clock_);
    device_->Attach(&port_, &clock_, &progress);
    WindowRef window = ui.CreateProgressWindow(ui.host());
    cancelRequested = c.setBefore ? 1 : 0;
    if (!c.setBefore) ui.CancelAtPump(c.pump);
    ui.OnPump([this](int) { clock_.Advance(1); });  // an ignored cancel ends at the deadline
    port_.ClearLog();
    port_.Script(CommandPhase(0x43));

    const LinkStatus status = FormatMedia(device_->link, progress, window);
    EXPECT_EQ(status.failure, LinkFailure::kFormatCancelled);
    EXPECT_EQ(device_->LinkResult(status), 0);
    EXPECT_EQ(ui.pumps(), c.pump);
    // Command phase, then one status read for each pass that was not cancelled.
    EXPECT_EQ(port_.statusReads(), 120u * 3 + 1 + 20 + static_cast<std::size_t>(c.pump - 1));
    EXPECT_EQ(cancelRequested, 1);  // read, not cleared
    ExpectErrorStateUntouched();
  }
}

TEST_F(FormatTest, NoAnswerToTheCommandLeavesTheWindowUntouched) {
  port_.Script(test::Wire(0x378, kIdle).Command({0x05, 0x43, 0x04}));
  const LinkStatus status = FormatMedia(device_->link, progress_, window_);
  EXPECT_EQ(status.failure, LinkFailure::kFormatRefused);
  EXPECT_EQ(device_->LinkResult(status), 0);
  EXPECT_EQ(port_.statusReads(), 120u * 3 + 32768u);
  // Only the window's creation by the test; the format itself drew and pumped nothing.
  EXPECT_EQ(ui_.log().size(), 1u);
  ExpectErrorStateUntouched();
}

TEST_F(FormatTest, InitializeStopsWhenTheFormatFails) {
  port_.Script(test::Wire(0x378, kIdle).Command({0x05, 0x43, 0x04}));
  EXPECT_EQ(device_->Initialize(window_), 0);
  // No directory read follows: the last access is the last poll for 0xF0.
  EXPECT_EQ(port_.statusReads(), 120u * 3 + 32768u);
  EXPECT_EQ(port_.log().size(), 3u * 123 + 2 + 32768);
  ExpectErrorStateUntouched();
}

}  // namespace
}  // namespace mpman
