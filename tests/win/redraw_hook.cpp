/*
 * Counts the percentage texts written to a progress window and acts at chosen counts. AfterSend
 * runs on the installing thread once a sent message has been processed and passes text changes to
 * OnTextSet, which logs the redraw, posts a cancel or arms a hold. The count runs on across
 * progress windows and its first value is 1, so a setting of 0 never matches.
 */
#include "redraw_hook.h"

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "event_log.h"
#include "window_reader.h"

namespace vornex {
namespace {

RedrawHookSetup config;
int redraws = 0;
// The window whose hold is due, set at its percentage text and cleared when its estimate text
// follows.
HWND holdPending = nullptr;

// Keeps the thread's windows painted for a while without returning to the transfer.
void Hold(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  Log("hold " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
      std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top));
  const DWORD start = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x00000010 it
  // gives 32.
  while (GetTickCount() - start < static_cast<DWORD>(config.holdMs)) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    Sleep(10);
  }
}

void Cancel(HWND window) {
  const std::string when = " in progress at redraw " + std::to_string(redraws);
  HWND button = GetDlgItem(window, IDCANCEL);
  switch (config.cancelBy) {
    case CancelBy::kButton:
      Log("press 2" + when);
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
      break;
    case CancelBy::kEscape:
      Log("key escape" + when);
      PostMessageA(button, WM_KEYDOWN, VK_ESCAPE, 1);
      break;
    case CancelBy::kClose:
      Log("close box" + when);
      PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
  }
}

void OnTextSet(HWND control) {
  HWND window = GetParent(control);
  if (KindOf(window) != WindowKind::kProgress) return;
  const int id = GetDlgCtrlID(control);
  if (id == 1060) {
    ++redraws;
    if (config.trace) {
      char text[64] = "";
      GetWindowTextA(control, text, sizeof text);
      Log("redraw " + std::to_string(redraws) + " percent=" + Quoted(text) +
          " bar=" + std::to_string(SendDlgItemMessageA(window, 1059, PBM_GETPOS, 0, 0)) +
          " host=" + (IsWindowEnabled(HostWindow()) ? "enabled" : "disabled"));
    }
    if (redraws == config.cancelAt) Cancel(window);
    if (redraws == config.holdAt) holdPending = window;
  }
  if (id == 1166 && window == holdPending) {
    // Cleared before Hold, whose message loop may bring further text changes back here and would
    // otherwise start a second hold.
    holdPending = nullptr;
    Hold(window);
  }
}

LRESULT CALLBACK AfterSend(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    // The control has already processed the message by now, so OnTextSet can read the new text
    // back from it.
    if (sent->message == WM_SETTEXT) OnTextSet(sent->hwnd);
    if (sent->message == PBM_SETPOS && config.trace &&
        KindOf(GetParent(sent->hwnd)) == WindowKind::kProgress) {
      Log("bar set " + std::to_string(sent->wParam) + " after redraw " + std::to_string(redraws));
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void InstallRedrawHook(const RedrawHookSetup& setup) {
  config = setup;
  // A thread id with no module handle hooks the calling thread alone, so the call must come from
  // the thread that owns the progress window.
  SetWindowsHookExA(WH_CALLWNDPROCRET, AfterSend, nullptr, GetCurrentThreadId());
}

int RedrawCount() {
  return redraws;
}

}  // namespace vornex
