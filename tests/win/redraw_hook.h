// Watches the progress window's redraws on the host's thread itself, where they happen, so
// that a Cancel lands after an exact number of them: a hook on the messages the thread sends
// sees each new percentage text (control 1060) of a progress window.
//
//   trace       print "redraw N percent=... bar=P" for each
//   cancelAt    at redraw N, post the Cancel button's click to the window (handled at the
//               transfer's next message drain, as a user's click would be)
//   holdAt      at redraw N, once its estimate (1166) is written, print "hold X Y W H" (the
//               window's screen rectangle) and keep the window painted for holdMs
#pragma once

namespace vornex {

struct RedrawHookSetup {
  bool trace = false;
  int cancelAt = 0;  // 0: never
  int holdAt = 0;    // 0: never
  int holdMs = 0;
};

void InstallRedrawHook(const RedrawHookSetup& setup);
int RedrawCount();

}  // namespace vornex
