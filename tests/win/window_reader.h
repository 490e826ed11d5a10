// Reading the windows of the host's thread from any thread of the harness: texts and classes
// through sent messages (answered while the host's thread pumps or waits in a modal loop),
// the kind of each dialog by the controls it has, and one dump line per control.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vornex {

enum class WindowKind { kOther, kProgress, kContents, kMessageBox };

void SetHostWindow(HWND host);
HWND HostWindow();

std::string TextOf(HWND window);
std::string ClassOf(HWND window);
WindowKind KindOf(HWND window);
// "host", "contents", "progress", "box", "none", or the handle in hex.
std::string NameOf(HWND window);
// The visible top-level windows of thread, the host window left out.
std::vector<HWND> ThreadWindows(DWORD thread);
// The first visible window of thread of that kind, or null.
HWND FindWindowOfKind(DWORD thread, WindowKind kind);
// One line per child control in creation order: id, class, text, and the bar's position
// and range or the list's rows where the control has them.
void DumpControls(HWND dialog, const std::string& indent);

}  // namespace vornex
