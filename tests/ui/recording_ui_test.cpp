// The recording UI is the stand-in for every window in the mode and transfer tests, so its
// own behaviour where a real platform would differ from a naive list is checked here.
#include "tests/support/recording_ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/progress_window.h"

namespace mpman::test {
namespace {

// Records what the dialog saw and ends on command 1.
class ScriptedHandler final : public ContentsDialogHandler {
 public:
  explicit ScriptedHandler(RecordingUi& ui) : ui_(ui) {}
  void OnInitDialog(WindowRef dialog) override {
    // The rows take positions 0 to 3, which the scripts below select by number.
    for (const char* row : {"a", "b", "c", "d"}) ui_.ListAddString(dialog, 1004, row);
  }
  void OnCommand(WindowRef dialog, int id) override {
    // Recorded before it is acted on, so the command that ends the dialog is in the list too.
    commands.push_back(id);
    if (id == 1009) {
      int rows[8];
      // The positions come back in ascending order whatever order they were selected in, and the
      // loop below relies on that: for Select({3, 1}) it removes 3, then 1, leaving "a" and "c".
      int n = ui_.ListGetSelItems(dialog, 1004, rows, 8);
      // Deleting from the bottom keeps the earlier positions valid.
      for (int k = n - 1; k >= 0; --k) ui_.ListDeleteString(dialog, 1004, rows[k]);
    }
    if (id == 1 && endOnOk) ui_.EndDialog(dialog, 1);
  }
  std::vector<int> commands;
  // When false, command 1 leaves the dialog open, so that a script can run out.
  bool endOnOk = true;

 private:
  RecordingUi& ui_;
};

TEST(RecordingUiTest, ContentsScriptRunsUntilEndDialog) {
  RecordingUi ui;
  ScriptedHandler handler(ui);
  // Command 1 ends the dialog with result 1, so the trailing 1010 is never delivered and must not
  // appear in handler.commands.
  ui.ScriptContents({RecordingUi::Select({3, 1}), RecordingUi::Command(1009),
                     RecordingUi::Command(1), RecordingUi::Command(1010)});
  EXPECT_EQ(ui.RunContentsDialog(ui.host(), handler), 1);
  EXPECT_EQ(handler.commands, (std::vector<int>{1009, 1}));
  // The rows can still be read after the run, although the dialog window itself no longer exists.
  EXPECT_EQ(ui.Rows(ui.lastContents()), (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(ui.Exists(ui.lastContents()));
  EXPECT_TRUE(ui.misuse().empty());
}

TEST(RecordingUiTest, SelectionFollowsDeletedRowsAndAnExhaustedScriptClosesTheBox) {
  RecordingUi ui;
  ScriptedHandler handler(ui);
  handler.endOnOk = false;
  // Runs inside the dialog loop, between script steps. Removing row 1 moves the selected "c" from
  // 2 to 1, and its selection must move with it.
  ui.ScriptContents({RecordingUi::Select({0, 2}), RecordingUi::Call([&](WindowRef dialog) {
                       ui.ListDeleteString(dialog, 1004, 1);
                       int rows[4];
                       ASSERT_EQ(ui.ListGetSelItems(dialog, 1004, rows, 4), 2);
                       EXPECT_EQ(rows[0], 0);
                       EXPECT_EQ(rows[1], 1);  // "c" moved up
                     })});
  // With no step left the UI sends command 2, as a close box would; this handler does not end the
  // dialog on it, and the run returns -1.
  EXPECT_EQ(ui.RunContentsDialog(ui.host(), handler), -1);
  EXPECT_EQ(handler.commands, (std::vector<int>{2}));
  EXPECT_EQ(ui.Count("ContentsDialog script exhausted"), 1);
}

TEST(RecordingUiTest, KeepsPerWindowStateAndReportsUseOfDestroyedWindows) {
  RecordingUi ui;
  // No fixture resets the process-wide flag here, so the test clears it before use and again after
  // the cancel has been seen.
  cancelRequested = 0;
  ui.CancelAtPump(2);
  WindowRef window = ui.CreateProgressWindow(ui.host());
  WindowRef bar = ui.GetControl(window, 1059);
  EXPECT_EQ(bar, ui.GetControl(window, 1059));
  ui.MoveBar(bar, -100);
  // The bar is held within its range at each move: -100 leaves it at 0, then 130 stops at 100.
  // Clamping only the final sum would give 30.
  ui.MoveBar(bar, 130);
  EXPECT_EQ(ui.BarPosition(window), 100);
  ui.DrainEvents(window);
  EXPECT_EQ(cancelRequested, 0);
  ui.DrainEvents(window);
  EXPECT_EQ(cancelRequested, 1);
  cancelRequested = 0;

  ui.DestroyWindow(window);
  // Writing to a destroyed window is noted in misuse() under the window's name, so a test can
  // assert on it afterwards.
  ui.SetControlText(window, 1060, "1 %");
  EXPECT_EQ(ui.misuse(), (std::vector<std::string>{"SetControlText on progress1"}));

  // Makes the next creation return null, so that callers can be tested without a progress window.
  ui.RefuseProgressWindow();
  EXPECT_EQ(ui.CreateProgressWindow(ui.host()), nullptr);
  EXPECT_EQ(ui.log().back(), "CreateProgressWindow host -> refused");
}

}  // namespace
}  // namespace mpman::test
