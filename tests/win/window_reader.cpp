/*
 * Turns the windows of another thread into plain text for the harness log. Texts, list rows and
 * bar positions come through Ask, so each such read waits until the owning thread handles the
 * message or the time limit passes. ThreadWindows gathers the visible windows through
 * CollectWindow, KindOf sorts them by class and control ids, and DumpControls logs the children of
 * one dialog. SetHostWindow must come first, since the enumeration and NameOf compare against that
 * handle.
 */
#include "window_reader.h"

#include <commctrl.h>

#include <cstdio>

#include "event_log.h"

namespace vornex {
namespace {

// Null until SetHostWindow; until then CollectWindow filters out no window as the host.
HWND host = nullptr;

// A message to a window of the host's thread, answered when that thread next takes sent
// messages; the timeout keeps a stuck call from hanging the harness for good.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  // Failure becomes -1, the same value as LB_ERR, so callers need only one test for a bad row and
  // a timeout.
  if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_BLOCK, 10000, &result)) {
    return -1;
  }
  return static_cast<LRESULT>(result);
}

std::string ListRow(HWND list, int row) {
  LRESULT length = Ask(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (length < 0) return "";
  // One byte more than the length, for the NUL that LB_GETTEXT writes; the resize below drops it.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  Ask(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM lParam) {
  auto* windows = reinterpret_cast<std::vector<HWND>*>(lParam);
  if (window != host && IsWindowVisible(window)) windows->push_back(window);
  return TRUE;
}

}  // namespace

void SetHostWindow(HWND window) {
  host = window;
}

HWND HostWindow() {
  return host;
}

std::string TextOf(HWND window) {
  LRESULT length = Ask(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return "";
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  LRESULT copied = Ask(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                       reinterpret_cast<LPARAM>(text.data()));
  // WM_GETTEXTLENGTH may report more than is copied, so the copied count decides; a timeout gives
  // an empty string.
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

std::string ClassOf(HWND window) {
  char name[128] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

WindowKind KindOf(HWND window) {
  // The system's dialog class, which message boxes share; the control ids below tell them apart,
  // and a dialog with neither id counts as a message box.
  if (window == nullptr || ClassOf(window) != "#32770") return WindowKind::kOther;
  if (GetDlgItem(window, 1059) != nullptr) return WindowKind::kProgress;
  if (GetDlgItem(window, 1004) != nullptr) return WindowKind::kContents;
  return WindowKind::kMessageBox;
}

std::string NameOf(HWND window) {
  if (window == nullptr) return "none";
  if (window == host) return "host";
  switch (KindOf(window)) {
    case WindowKind::kProgress:
      return "progress";
    case WindowKind::kContents:
      return "contents";
    case WindowKind::kMessageBox:
      return "box";
    case WindowKind::kOther:
      break;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<void*>(window));
  return text;
}

std::vector<HWND> ThreadWindows(DWORD thread) {
  std::vector<HWND> windows;
  EnumThreadWindows(thread, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND FindWindowOfKind(DWORD thread, WindowKind kind) {
  for (HWND window : ThreadWindows(thread)) {
    if (KindOf(window) == kind) return window;
  }
  return nullptr;
}

void DumpControls(HWND dialog, const std::string& indent) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string kind = ClassOf(child);
    // The mask prints an id of -1 as 65535.
    std::string line = indent + "control " + std::to_string(GetDlgCtrlID(child) & 0xFFFF) + " " +
                       kind + " " + Quoted(TextOf(child));
    if (kind == PROGRESS_CLASSA) {
      PBRANGE range{};
      Ask(child, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
      line += " pos=" + std::to_string(Ask(child, PBM_GETPOS, 0, 0)) +
              " range=" + std::to_string(range.iLow) + "-" + std::to_string(range.iHigh);
    }
    if (!IsWindowEnabled(child)) line += " disabled";
    Log(line);
    if (kind == "ListBox") {
      LRESULT rows = Ask(child, LB_GETCOUNT, 0, 0);
      // A failed count is -1, so the loop runs for no row.
      for (int row = 0; row < rows; ++row) {
        bool selected = Ask(child, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0;
        Log(indent + "  row " + std::to_string(row) + " " + Quoted(ListRow(child, row)) +
            (selected ? " selected" : ""));
      }
    }
  }
}

}  // namespace vornex
