#include "ui/win32/win32_ui.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>

#include "ui/resource_ids.h"
#include "ui/win32/dialog_procedures.h"

namespace mpman::win32 {
namespace {

HWND Hwnd(WindowRef window) {
  return reinterpret_cast<HWND>(window);
}

WindowRef Ref(HWND window) {
  return reinterpret_cast<WindowRef>(window);
}

// The progress bar is a common control: its class exists only once the library is set up.
// InitCommonControls, not InitCommonControlsEx, which the comctl32.dll of Windows 95 and NT 4
// as they shipped (version 4.00) lacks.
void InitProgressBarClass() {
  static bool done = false;
  if (done) return;
  InitCommonControls();
  done = true;
}

}  // namespace

WindowRef Win32Ui::CreateProgressWindow(WindowRef owner) {
  InitProgressBarClass();
  HWND window =
      CreateDialogParamA(static_cast<HINSTANCE>(module_), MAKEINTRESOURCEA(ids::kProgressDialog),
                         Hwnd(owner), ProgressWindowProc, 0);
  // Painted now, window and controls: the thread goes on to probe the player, which takes
  // two seconds when none answers, and a window left to the next message drain would stand
  // there as a blank rectangle.
  if (window != nullptr) RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  return Ref(window);
}

void Win32Ui::DestroyWindow(WindowRef window) {
  ::DestroyWindow(Hwnd(window));
}

WindowRef Win32Ui::GetControl(WindowRef window, int id) {
  return Ref(GetDlgItem(Hwnd(window), id));
}

void Win32Ui::SetControlText(WindowRef window, int id, const char* text) {
  SetDlgItemTextA(Hwnd(window), id, text);
}

void Win32Ui::SetBarRange(WindowRef bar, int low, int high) {
  SendMessageA(Hwnd(bar), PBM_SETRANGE, 0, MAKELPARAM(low, high));
}

void Win32Ui::SetBarStep(WindowRef bar, int step) {
  SendMessageA(Hwnd(bar), PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

void Win32Ui::MoveBar(WindowRef bar, int delta) {
  SendMessageA(Hwnd(bar), PBM_DELTAPOS, static_cast<WPARAM>(delta), 0);
}

void Win32Ui::SetBarPosition(WindowRef bar, int position) {
  SendMessageA(Hwnd(bar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32Ui::DrainEvents(WindowRef window) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (window != nullptr && IsDialogMessageA(Hwnd(window), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void Win32Ui::ShowMessage(WindowRef owner, const char* text, const char* caption) {
  MessageBoxA(Hwnd(owner), text, caption, MB_OK);
}

int Win32Ui::HostListCount(WindowRef host) {
  return static_cast<int>(SendDlgItemMessageA(Hwnd(host), ids::kHostFileList, LB_GETCOUNT, 0, 0));
}

void Win32Ui::HostListText(WindowRef host, int index, char* buffer, std::size_t size) {
  if (size == 0) return;
  buffer[0] = '\0';
  HWND list = GetDlgItem(Hwnd(host), ids::kHostFileList);
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR) return;
  // LB_GETTEXT writes the whole item: a text that does not fit is fetched whole and cut.
  if (static_cast<std::size_t>(length) < size) {
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return;
  }
  std::string whole(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(whole.data()));
  whole.copy(buffer, size - 1);
  buffer[size - 1] = '\0';
}

int Win32Ui::RunContentsDialog(WindowRef owner, ContentsDialogHandler& handler) {
  return static_cast<int>(DialogBoxParamA(static_cast<HINSTANCE>(module_),
                                          MAKEINTRESOURCEA(ids::kContentsDialog), Hwnd(owner),
                                          ContentsDialogProc, reinterpret_cast<LPARAM>(&handler)));
}

void Win32Ui::EndDialog(WindowRef dialog, int result) {
  ::EndDialog(Hwnd(dialog), result);
}

void Win32Ui::EnableWindow(WindowRef window, bool enable) {
  ::EnableWindow(Hwnd(window), enable ? TRUE : FALSE);
}

void Win32Ui::ListReset(WindowRef dialog, int id) {
  SendDlgItemMessageA(Hwnd(dialog), id, LB_RESETCONTENT, 0, 0);
}

void Win32Ui::ListSetTabStops(WindowRef dialog, int id, const int* stops, int count) {
  // LB_SETTABSTOPS only reads the array.
  SendDlgItemMessageA(Hwnd(dialog), id, LB_SETTABSTOPS, static_cast<WPARAM>(count),
                      reinterpret_cast<LPARAM>(stops));
}

void Win32Ui::ListSetHorizontalExtent(WindowRef dialog, int id, int pixels) {
  SendDlgItemMessageA(Hwnd(dialog), id, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(pixels), 0);
}

void Win32Ui::ListAddString(WindowRef dialog, int id, const char* text) {
  SendDlgItemMessageA(Hwnd(dialog), id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void Win32Ui::ListDeleteString(WindowRef dialog, int id, int index) {
  SendDlgItemMessageA(Hwnd(dialog), id, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

int Win32Ui::ListGetSelItems(WindowRef dialog, int id, int* items, int max) {
  return static_cast<int>(SendDlgItemMessageA(
      Hwnd(dialog), id, LB_GETSELITEMS, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(items)));
}

}  // namespace mpman::win32
