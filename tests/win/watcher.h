// The watcher thread: it finds each dialog and message box of the host's thread as it
// appears, prints what it shows, and plays the user.
//
//   message box       "box owner=... caption=... text=..." with its buttons, whether a
//                     progress window is open then (with its controls) and whether the
//                     contents dialog is enabled; then OK.
//   progress window   "progress opened owner=..." and "progress closed" as they are seen;
//                     with paintCheckMs, that long after it opened "progress painted" when
//                     it and its controls have nothing left to paint, else "progress
//                     unpainted" (a busy thread that never painted it: a blank rectangle).
//   contents dialog   "contents opened owner=..." with its controls and rows, then the script
//                     steps, then OK when the dialog is still open.
//
// Script steps (comma-free, separated by ';'):
//   select=R+R...   select those rows (from 0)
//   press=ID        press the button with that id and wait until the command has ended
//                   (the dialog enabled again and no progress window open)
//   escape          the Escape key, on the list (the dialog keyboard handling makes it
//                   command 2), then wait as for press
//   close           the caption's close box, then wait as for press
//   dump            print the dialog's controls and rows again
//   hold=MS         print "hold X Y W H" (the dialog's screen rectangle) and wait MS ms
#pragma once

#include <windows.h>

#include <string>

namespace vornex {

// The host window answers this posted message by setting the event: the watcher's way to
// know that the host's thread has handled every message posted before it.
inline constexpr UINT kBarrierMessage = WM_APP + 1;

struct WatcherSetup {
  DWORD hostThread = 0;
  HANDLE barrier = nullptr;
  std::string script;
  int paintCheckMs = 0;  // 0: no check
};

void StartWatcher(const WatcherSetup& setup);
// Looks one last time, then ends the thread; called on the host's thread, which it keeps
// pumping meanwhile.
void StopWatcher();

}  // namespace vornex
