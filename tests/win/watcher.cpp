/*
 * Follows the windows of the host's thread from a second thread and plays the user in them.
 * WatcherMain calls Scan every few milliseconds; Scan logs windows that came or went, answers
 * message boxes and starts the script on a contents dialog. RunScript posts its input and then
 * waits in WaitForCommand, which calls Scan again so that boxes raised by the command are answered
 * meanwhile. StartWatcher comes first, and StopWatcher must run on the host's thread, since it
 * pumps that thread's messages until the watcher ends.
 */
#include "watcher.h"

#include <map>
#include <sstream>
#include <vector>

#include "event_log.h"
#include "window_reader.h"

namespace vornex {
namespace {

WatcherSetup config;
HANDLE thread = nullptr;
volatile LONG stopping = 0;
// Windows already reported, with the kind found at first sight, because the kind is still needed
// for the closing line after the window is destroyed. Only the watcher thread touches it, so it
// has no lock.
std::map<HWND, WindowKind> seen;

constexpr DWORD kWaitLimitMs = 120000;

// Empty parts are dropped: "dump;;press=1;" split at ';' gives "dump" and "press=1".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Posts the click a button would send its dialog, so it returns before the dialog has acted on it.
// Callers that need the outcome go on to WaitForCommand.
void Press(HWND dialog, int id) {
  Log("press " + std::to_string(id) + " in " + NameOf(dialog));
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Logs the box and the state of the windows behind it before pressing OK, because the host's
// thread may change them as soon as the box is answered.
void HandleBox(HWND box) {
  std::string text;
  std::string buttons;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string kind = ClassOf(child);
    // The first static control with text supplies the message; one without text is passed over.
    if (kind == "Static" && text.empty()) text = TextOf(child);
    if (kind == "Button") buttons += " " + Quoted(TextOf(child));
  }
  Log("box owner=" + NameOf(GetWindow(box, GW_OWNER)) + " caption=" + Quoted(TextOf(box)) +
      " text=" + Quoted(text));
  Log("  buttons" + buttons);
  HWND progress = FindWindowOfKind(config.hostThread, WindowKind::kProgress);
  if (progress != nullptr) {
    Log("  progress open owner=" + NameOf(GetWindow(progress, GW_OWNER)));
    DumpControls(progress, "    ");
  } else {
    Log("  progress none");
  }
  HWND contents = FindWindowOfKind(config.hostThread, WindowKind::kContents);
  if (contents != nullptr) {
    Log(std::string("  contents ") + (IsWindowEnabled(contents) ? "enabled" : "disabled"));
  }
  Press(box, IDOK);
}

// Whether the window or one of its controls still waits for its WM_PAINT.
bool HasUnpainted(HWND window) {
  // With no rectangle asked for, the result just tells whether an update region exists, and FALSE
  // keeps the query from erasing the background.
  if (GetUpdateRect(window, nullptr, FALSE)) return true;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetUpdateRect(child, nullptr, FALSE)) return true;
  }
  return false;
}

void CheckPaint(HWND progress) {
  // Gives the host's thread this long to paint. The window may close meanwhile, hence the check
  // that follows.
  Sleep(static_cast<DWORD>(config.paintCheckMs));
  if (!IsWindow(progress)) {
    Log("progress gone before the paint check");
    return;
  }
  Log(HasUnpainted(progress) ? "progress unpainted" : "progress painted");
}

void DumpContents(HWND dialog) {
  DumpControls(dialog, "  ");
}

// Declared ahead because the calls form a ring: Scan, RunScript, WaitForCommand and Scan again.
void RunScript(HWND dialog);

// Reports what appeared and what went since the last look; boxes are answered at once.
void Scan(bool runScripts) {
  for (HWND window : ThreadWindows(config.hostThread)) {
    if (seen.count(window) != 0) continue;
    const WindowKind kind = KindOf(window);
    // Recorded before the window is handled: a script started below scans again while it waits,
    // and would otherwise report this window a second time.
    seen[window] = kind;
    switch (kind) {
      case WindowKind::kMessageBox:
        HandleBox(window);
        break;
      case WindowKind::kProgress:
        Log("progress opened owner=" + NameOf(GetWindow(window, GW_OWNER)));
        if (config.paintCheckMs > 0) CheckPaint(window);
        break;
      case WindowKind::kContents:
        Log("contents opened owner=" + NameOf(GetWindow(window, GW_OWNER)) +
            " caption=" + Quoted(TextOf(window)));
        DumpContents(window);
        // Scans made while a script waits pass false, so a contents dialog they find is logged but
        // no script starts inside another.
        if (runScripts) RunScript(window);
        break;
      case WindowKind::kOther:
        Log("window opened " + Quoted(TextOf(window)));
        break;
    }
  }
  for (auto it = seen.begin(); it != seen.end();) {
    if (IsWindow(it->first)) {
      ++it;
      continue;
    }
    if (it->second == WindowKind::kProgress) Log("progress closed");
    if (it->second == WindowKind::kContents) Log("contents closed");
    // erase returns the next entry, which keeps the loop valid while entries are removed.
    it = seen.erase(it);
  }
}

// Waits until the host's thread has handled the press and the command it started has ended:
// the dialog enabled again and no progress window left, or the dialog gone.
void WaitForCommand(HWND dialog) {
  // One start time serves both loops below, so the limit covers the whole wait and not each stage.
  const DWORD start = GetTickCount();
  // Twice: what the first message posts in turn (the close box's command 2) is handled
  // before the second barrier.
  for (int round = 0; round < 2; ++round) {
    // Reset before the post; a signal left from the previous round would otherwise be taken for
    // the answer to this one.
    ResetEvent(config.barrier);
    PostMessageA(HostWindow(), kBarrierMessage, 0, 0);
    while (WaitForSingleObject(config.barrier, 10) != WAIT_OBJECT_0) {
      // The command may have raised a message box, which this scan answers; without it the wait
      // could last until the limit.
      Scan(false);
      if (GetTickCount() - start > kWaitLimitMs) {
        Log("timeout waiting for the host's thread");
        return;
      }
    }
  }
  for (;;) {
    Scan(false);
    // EndDialog hides the dialog at once; it is destroyed when its loop has ended.
    if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return;
    // The barrier can be answered from a nested message loop while the command is still running,
    // so the windows' own state decides whether it has ended.
    if (IsWindowEnabled(dialog) &&
        FindWindowOfKind(config.hostThread, WindowKind::kProgress) == nullptr) {
      return;
    }
    if (GetTickCount() - start > kWaitLimitMs) {
      Log("timeout waiting for the command to end");
      return;
    }
    Sleep(10);
  }
}

void RunScript(HWND dialog) {
  HWND list = GetDlgItem(dialog, 1004);
  for (const std::string& step : Split(config.script, ';')) {
    // An earlier step may have closed the dialog; the remaining steps are then dropped.
    if (!IsWindow(dialog)) break;
    const std::size_t equals = step.find('=');
    const std::string name = step.substr(0, equals);
    // Without '=' the name is the whole step and the value stays empty. The test is needed because
    // npos + 1 wraps to 0, which would make the value the whole step too.
    const std::string value = equals == std::string::npos ? "" : step.substr(equals + 1);
    if (name == "select") {
      Log("select " + value);
      for (const std::string& row : Split(value, '+')) {
        DWORD_PTR ignored = 0;
        // Sent and not posted, so the row is normally selected before the next step runs, with a
        // 10 second bound if the host's thread does not answer. "select=0+2" selects the first and
        // third rows and leaves the others as they were.
        SendMessageTimeoutA(list, LB_SETSEL, TRUE, std::stol(row), SMTO_BLOCK, 10000, &ignored);
      }
    } else if (name == "press") {
      Press(dialog, std::stoi(value));
      WaitForCommand(dialog);
    } else if (name == "escape") {
      Log("key escape in contents");
      PostMessageA(list, WM_KEYDOWN, VK_ESCAPE, 1);
      WaitForCommand(dialog);
    } else if (name == "close") {
      Log("close box in contents");
      PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      WaitForCommand(dialog);
    } else if (name == "dump") {
      Log("contents now");
      DumpContents(dialog);
    } else if (name == "hold") {
      RECT rect{};
      GetWindowRect(dialog, &rect);
      Log("hold " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
          std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top));
      Sleep(static_cast<DWORD>(std::stoul(value)));
    } else {
      Log("unknown script step " + Quoted(step));
    }
  }
  // A dialog still open after the last step, or with an empty script, gets OK.
  if (IsWindow(dialog) && IsWindowVisible(dialog)) {
    Press(dialog, IDOK);
    WaitForCommand(dialog);
  }
}

DWORD WINAPI WatcherMain(void*) {
  // Exchanging 0 for 0 changes nothing and serves as an atomic read of the flag.
  while (InterlockedCompareExchange(&stopping, 0, 0) == 0) {
    Scan(true);
    Sleep(5);
  }
  // Reports windows that closed after the last regular scan.
  Scan(false);
  return 0;
}

}  // namespace

void StartWatcher(const WatcherSetup& setup) {
  // Copied before the thread is created, so the watcher sees a complete setup from its first scan.
  config = setup;
  thread = CreateThread(nullptr, 0, WatcherMain, nullptr, 0, nullptr);
}

void StopWatcher() {
  // The flag is read only between scans, so a script in progress runs to its end first.
  InterlockedExchange(&stopping, 1);
  // The watcher may still wait for the host's thread (this one) to answer a barrier.
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    // Emptied completely, because the wait above wakes for newly arrived input and not for
    // messages that an earlier look left in the queue.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  CloseHandle(thread);
}

}  // namespace vornex
