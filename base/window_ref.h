// Windows, dialogs and controls are opaque to the core: a WindowRef is whatever the user
// interface platform hands out (an HWND on Windows, a small token in the terminal and in the
// recording fake). Null means "no window".
#pragma once

namespace mpman {

struct UiWindow;
using WindowRef = UiWindow*;

}  // namespace mpman
