// The progress window's logic, shared by the two file transfers and the media format.
//
// The window (dialog 101) is created and destroyed by whoever starts a long operation. While
// the operation runs it refreshes the window once per block (UpdateProgress), drains the
// thread's event queue (PumpMessages) and then looks at cancelRequested, which only the
// window's Cancel command sets (ProgressWindowCommand, called by the platform while it drains
// the queue). Everything runs on one thread, so the flag is a plain int.
//
// WindowProgress is the Progress seam (base/progress.h) over this logic: the starters bind
// it to the record, and the transfers and the format reach the window only through it.
#pragma once

#include <cstdint>

#include "base/progress.h"
#include "base/window_ref.h"

namespace mpman {

class UiPlatform;
class Clock;

// 0: no cancel pending; 1: the user pressed Cancel (or Escape, or the close box). Set only
// by ProgressWindowCommand, cleared only by the starters of an upload run, a download
// request and a format. Keeps its value from one call of the entry point to the next.
extern int cancelRequested;

// The refresh state of one file transfer; made when its block loop begins.
struct TransferProgress {
  UiPlatform* ui = nullptr;     // what draws the window
  Clock* clock = nullptr;       // the calendar of the elapsed and projected times
  WindowRef window = nullptr;   // the progress window of the transfer
  WindowRef bar = nullptr;      // its bar, control 1059
  std::int64_t startTime = 0;   // calendar seconds when the block loop began
  std::uint16_t lastShown = 0;  // percentage last shown for this file
};

// Looks up the bar of window, puts it back to 0 (the file before in the same window left it
// where its last block did, so bar and percentage would disagree), takes the start time, and
// starts from 0 per cent.
TransferProgress BeginTransferProgress(UiPlatform& ui, Clock& clock, WindowRef window);

// Before the block with index done of total (total >= 1): when the whole percentage of done
// blocks has changed and is not 0, moves the bar by the difference and shows the percentage
// ("%u %%"), the elapsed time and the projected total time of the file ("%u:%02u"). 100 per
// cent is never reached, because the refresh runs before each block. The clock is read only
// when a redraw is due.
void UpdateProgress(TransferProgress& progress, std::uint32_t done, std::uint32_t total);

// Handles every pending user-interface event of the thread and returns when there is none;
// never waits. The progress window's Cancel command is handled in here.
void PumpMessages(UiPlatform& ui, WindowRef window);

// The progress window's command handler: id 2 (Cancel, Escape, the close box) sets
// cancelRequested. It never closes the window. Returns true for every command.
bool ProgressWindowCommand(int id);

// Formats "%u:%02u" (minutes without leading zeros, two-digit seconds) into a buffer of
// kTextBufferSize characters of the caller.
void FormatMinutesSeconds(char* buffer, std::int32_t seconds);

// The progress seam over the window: a transfer's blocks go to UpdateProgress; the format's
// share still ahead moves the bar by its change, and the texts show the share done, the
// elapsed time and, once something is done, the projected total time. Continue pumps the
// window of the operation and answers false once cancelRequested is set.
class WindowProgress final : public Progress {
 public:
  WindowProgress(UiPlatform& ui, Clock& clock) : ui_(ui), clock_(clock) {}

  void BeginFile(WindowRef window) override;
  void ShowBlock(std::uint32_t done, std::uint32_t total) override;
  void BeginFormat(WindowRef window) override;
  void ShowFormat(std::uint16_t remaining, std::int32_t elapsed) override;
  bool Continue() override;

 private:
  UiPlatform& ui_;
  Clock& clock_;
  WindowRef window_ = nullptr;  // of the operation under way
  TransferProgress transfer_;
  WindowRef formatBar_ = nullptr;
  std::uint16_t lastRemaining_ = 0;
};

}  // namespace mpman
