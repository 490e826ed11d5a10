// The progress window's logic, shared by the two file transfers and the media format.
//
// The window (dialog 101) is created and destroyed by whoever starts a long operation. While
// the operation runs it refreshes the window once per block (UpdateProgress), drains the
// thread's event queue (PumpMessages) and then looks at cancelRequested, which only the
// window's Cancel command sets (ProgressWindowCommand, called by the platform while it drains
// the queue). Everything runs on one thread, so the flag is a plain int.
#pragma once

#include <cstdint>

#include "ui/window_ref.h"

namespace mpman {

// 0: no cancel pending; 1: the user pressed Cancel (or Escape, or the close box). Set only
// by ProgressWindowCommand, cleared only by the starters of an upload run, a download
// request and a format. Keeps its value from one call of the entry point to the next.
extern int cancelRequested;

// The refresh state of one file transfer; made when its block loop begins.
struct TransferProgress {
  WindowRef window = nullptr;   // the progress window of the transfer
  WindowRef bar = nullptr;      // its bar, control 1059
  std::int64_t startTime = 0;   // calendar seconds when the block loop began
  std::uint16_t lastShown = 0;  // percentage last shown for this file
};

// Looks up the bar of window, takes the start time, and starts from 0 per cent.
TransferProgress BeginTransferProgress(WindowRef window);

// Before the block with index done of total (total >= 1): when the whole percentage of done
// blocks has changed and is not 0, moves the bar by the difference and shows the percentage
// ("%u %%"), the elapsed time and the projected total time of the file ("%u:%02u"). 100 per
// cent is never reached, because the refresh runs before each block.
void UpdateProgress(TransferProgress& progress, std::uint32_t done, std::uint32_t total);

// Handles every pending user-interface event of the thread and returns when there is none;
// never waits. The progress window's Cancel command is handled in here.
void PumpMessages(WindowRef window);

// What each transfer does before block done of total: UpdateProgress, then PumpMessages.
// Returns false when the user has cancelled, so that the transfer stops before it touches
// the block.
bool ContinueBeforeBlock(TransferProgress& progress, std::uint32_t done, std::uint32_t total);

// The progress window's command handler: id 2 (Cancel, Escape, the close box) sets
// cancelRequested. It never closes the window. Returns true for every command.
bool ProgressWindowCommand(int id);

// Calendar seconds from the installed clock (the system clock when none is installed).
std::int64_t ProgressSeconds();

// Formats "%u:%02u" (minutes without leading zeros, two-digit seconds) into a 260-character
// buffer of the caller.
void FormatMinutesSeconds(char* buffer, std::int32_t seconds);

}  // namespace mpman
