// Watches the progress window's redraws on the host's thread itself, where they happen, so
// that a Cancel lands after an exact number of them: a hook on the messages the thread sends
// sees each new percentage text (control 1060) of a progress window.
//
//   trace       print "redraw N percent=... bar=P host=enabled|disabled" for each, and
//               "bar set P after redraw N" when the bar's position is set outright
//   cancelAt    at redraw N, cancel the way cancelBy says, by posting what the user's action
//               would post (handled at the transfer's next message drain):
//                 kButton  the Cancel button's click
//                 kEscape  the Escape key, on the Cancel button (the dialog keyboard
//                          handling makes it command 2)
//                 kClose   the close box of the caption (the dialog manager makes it
//                          command 2)
//   holdAt      at redraw N, once its estimate (1166) is written, print "hold X Y W H" (the
//               window's screen rectangle) and keep the window painted for holdMs
#pragma once

namespace vornex {

enum class CancelBy { kButton, kEscape, kClose };

struct RedrawHookSetup {
  bool trace = false;
  int cancelAt = 0;  // 0: never
  CancelBy cancelBy = CancelBy::kButton;
  int holdAt = 0;  // 0: never
  int holdMs = 0;
};

void InstallRedrawHook(const RedrawHookSetup& setup);
int RedrawCount();

}  // namespace vornex
