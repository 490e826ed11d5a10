// The terminal user interface, driven by the core's own progress logic and a contents
// dialog handler, with its stream captured in memory.
#include "ui/console/console_ui.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "ui/console/interrupt.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"

namespace mpman::console {
namespace {

// A clock that stands still: the progress texts show 0:00 throughout.
class StillClock final : public Clock {
 public:
  std::uint64_t Milliseconds() override { return 0; }
  std::int64_t CalendarSeconds() override { return 1000; }
};

class CapturedUi {
 public:
  explicit CapturedUi(ProgressMode mode) {
    stream_ = open_memstream(&buffer_, &size_);
    ui_ = std::make_unique<ConsoleUi>(mode, stream_);
    ui_->SetWidth(120);
  }
  ~CapturedUi() {
    ui_.reset();
    std::fclose(stream_);
    std::free(buffer_);
  }
  ConsoleUi& ui() { return *ui_; }
  std::string Output() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<ConsoleUi> ui_;
};

// What the upload mode and TxFile do for one file of the given block count.
void UploadOneFile(ConsoleUi& ui, WindowRef window, const char* label, std::uint32_t blocks) {
  WindowRef bar = ui.GetControl(window, ids::kProgressBar);
  ui.SetBarRange(bar, 0, 100);
  ui.SetBarStep(bar, 1);
  ui.SetControlText(window, ids::kAvailMem, "31 MB");
  ui.SetControlText(window, ids::kUsedMem, "1 MB");
  ui.SetControlText(window, ids::kRemMem, "30 MB");
  ui.SetControlText(window, ids::kEntries, "1");
  ui.SetControlText(window, ids::kItemLabel, label);
  StillClock clock;
  WindowProgress progress(ui, clock);
  progress.BeginFile(window);
  for (std::uint32_t i = 0; i < blocks; ++i) progress.BeforeBlock(i, blocks);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST(ConsoleUi, PlainLinesWhenAnItemBeginsAndAtEveryTenthPercent) {
  CapturedUi captured(ProgressMode::kPlain);
  ConsoleUi& ui = captured.ui();
  WindowRef window = ui.CreateProgressWindow(ui.host());
  UploadOneFile(ui, window, "a.mp3", 250);
  UploadOneFile(ui, window, "b.mp3", 3);
  ui.DestroyWindow(window);

  std::vector<std::string> lines = Lines(captured.Output());
  ASSERT_EQ(lines.size(), 1u + 9u + 1u + 2u) << captured.Output();
  EXPECT_EQ(lines[0],
            "a.mp3 [....................]   0 %  Avail. 31 MB  Used 1 MB  Rem. 30 MB  Entries 1");
  EXPECT_EQ(lines[1],
            "a.mp3 [##..................]  10 %  0:00 / 0:00  Avail. 31 MB  Used 1 MB  Rem. 30 MB"
            "  Entries 1");
  EXPECT_NE(lines[9].find("[##################..]  90 %"), std::string::npos) << lines[9];
  // The second file starts from an empty bar; a 3-block file shows 33 and 66 per cent.
  EXPECT_NE(lines[10].find("b.mp3 [....................]   0 %"), std::string::npos) << lines[10];
  EXPECT_NE(lines[11].find("b.mp3 [######..............]  33 %"), std::string::npos);
  EXPECT_NE(lines[12].find("b.mp3 [#############.......]  66 %"), std::string::npos);
  EXPECT_EQ(captured.Output().find('\r'), std::string::npos);
}

TEST(ConsoleUi, LiveLineIsRedrawnInPlaceAndClearedWhenTheWindowGoes) {
  CapturedUi captured(ProgressMode::kLive);
  ConsoleUi& ui = captured.ui();
  WindowRef window = ui.CreateProgressWindow(ui.host());
  UploadOneFile(ui, window, "a.mp3", 250);
  ui.DestroyWindow(window);

  std::string out = captured.Output();
  EXPECT_EQ(out.find('\n'), std::string::npos) << "a live line never scrolls";
  // Each draw starts at the line's beginning and clears what a longer line left.
  std::size_t draws = 0;
  for (std::size_t at = 0; (at = out.find("\r", at)) != std::string::npos; ++at) ++draws;
  // One draw at the first block's pump (label and figures), one for each of the 99
  // percentages, and the \r that clears the line.
  EXPECT_EQ(draws, 1u + 99u + 1u);
  EXPECT_NE(out.find("\ra.mp3 [###################.]  99 %"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 4), "\r\x1b[K");
}

TEST(ConsoleUi, QuietShowsNoProgressButStillShowsMessages) {
  CapturedUi captured(ProgressMode::kQuiet);
  ConsoleUi& ui = captured.ui();
  WindowRef window = ui.CreateProgressWindow(ui.host());
  UploadOneFile(ui, window, "a.mp3", 250);
  ui.DestroyWindow(window);
  EXPECT_EQ(captured.Output(), "");
  ui.ShowMessage(ui.host(), "MPMan not found", "VORNEX Error");
  EXPECT_EQ(captured.Output(), "VORNEX Error: MPMan not found\n");
}

TEST(ConsoleUi, MessageEndsTheLiveLineAndKeepsTheTextsOwnLineBreak) {
  CapturedUi captured(ProgressMode::kLive);
  ConsoleUi& ui = captured.ui();
  WindowRef window = ui.CreateProgressWindow(ui.host());
  UploadOneFile(ui, window, "a.mp3", 10);
  ui.ShowMessage(window, "Initialize failed with retcode 0", "VORNEX Error");
  ui.ShowMessage(ui.host(), "upload file failed, operation interrupted\n", "VORNEX Error");
  std::string out = captured.Output();
  EXPECT_NE(out.find("\r\x1b[KVORNEX Error: Initialize failed with retcode 0\n"
                     "VORNEX Error: upload file failed, operation interrupted\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("\n\n"), std::string::npos);
  EXPECT_EQ(ui.messages().size(), 2u);
}

// A handler that notes whether the terminal ever ran it.
class NoteCalls final : public ContentsDialogHandler {
 public:
  void OnInitDialog(WindowRef) override { ++calls; }
  void OnCommand(WindowRef, int) override { ++calls; }
  int calls = 0;
};

// mpman runs its jobs on the player session: the terminal has no host list and no contents
// dialog, and says so instead of running one without a user.
TEST(ConsoleUi, HasNoHostListAndOpensNoContentsDialog) {
  CapturedUi captured(ProgressMode::kQuiet);
  ConsoleUi& ui = captured.ui();
  EXPECT_EQ(ui.HostListCount(ui.host()), 0);
  char text[8] = "left";
  ui.HostListText(ui.host(), 0, text, sizeof text);
  EXPECT_STREQ(text, "");
  NoteCalls handler;
  EXPECT_EQ(ui.RunContentsDialog(ui.host(), handler), -1);
  EXPECT_EQ(handler.calls, 0);
}

TEST(ConsoleUi, FirstCtrlCIsTheCancelButtonAtTheNextDrain) {
  CapturedUi captured(ProgressMode::kQuiet);
  ConsoleUi& ui = captured.ui();
  ASSERT_TRUE(InstallInterruptHandler());
  cancelRequested = 0;
  WindowRef window = ui.CreateProgressWindow(ui.host());
  ui.DrainEvents(window);
  EXPECT_EQ(cancelRequested, 0);
  std::raise(SIGINT);
  EXPECT_EQ(cancelRequested, 0) << "nothing happens before the transfer pumps";
  ui.DrainEvents(window);
  EXPECT_EQ(cancelRequested, 1);
  cancelRequested = 0;
  ui.DrainEvents(window);
  EXPECT_EQ(cancelRequested, 0) << "one press cancels once";
  ui.DestroyWindow(window);
}

// A second press ends the process by SIGINT itself, so that a shell loop around mpman stops
// as well; so does a first one once the job has cleaned up.
TEST(ConsoleUiDeathTest, SecondCtrlCQuitsAtOnce) {
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::exit(0);
      },
      testing::KilledBySignal(SIGINT), "press Ctrl-C again to quit at once");
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        std::raise(SIGINT);
        if (!Interrupted()) std::exit(0);
        EndAfterInterrupt();
      },
      testing::KilledBySignal(SIGINT), "");
}

TEST(ConsoleUiDeathTest, APressOutsideATransferPromisesNoCancel) {
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        SetCancellable(false);
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::exit(0);
      },
      testing::KilledBySignal(SIGINT), "cannot be cancelled and runs to its end");
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        SetCancellable(true);
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::exit(0);
      },
      testing::KilledBySignal(SIGINT), "cancelling at the next block");
}

}  // namespace
}  // namespace mpman::console
