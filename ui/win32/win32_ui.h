// The Win32 user interface: the UiPlatform of the plug-in mpman.dll.
//
// A WindowRef is an HWND. The progress window (dialog 101) is created modeless with
// CreateDialogParamA and the contents dialog (dialog 102) run modal with DialogBoxParamA,
// both from the resources of the module that the load notification keeps; their dialog
// procedures are in ui/win32/dialog_procedures.h. DrainEvents is the thread's message pump:
// PeekMessageA until the queue is empty, each message offered to the progress window's
// dialog keyboard handling before TranslateMessage and DispatchMessageA. Message boxes are
// MessageBoxA with MB_OK. The host's list box 1019 is read with LB_GETCOUNT and LB_GETTEXT.
#pragma once

#include <cstddef>

#include "ui/ui_platform.h"

namespace mpman::win32 {

class Win32Ui final : public UiPlatform {
 public:
  // module: where the module instance handle of the library is kept (set by DllMain, which
  // runs after this object is made); read at each dialog creation.
  explicit Win32Ui(void* const& module) : module_(module) {}

  WindowRef CreateProgressWindow(WindowRef owner) override;
  void DestroyWindow(WindowRef window) override;
  WindowRef GetControl(WindowRef window, int id) override;
  void SetControlText(WindowRef window, int id, const char* text) override;
  void SetBarRange(WindowRef bar, int low, int high) override;
  void SetBarStep(WindowRef bar, int step) override;
  void MoveBar(WindowRef bar, int delta) override;
  void SetBarPosition(WindowRef bar, int position) override;
  void DrainEvents(WindowRef window) override;
  void ShowMessage(WindowRef owner, const char* text, const char* caption) override;
  int HostListCount(WindowRef host) override;
  void HostListText(WindowRef host, int index, char* buffer, std::size_t size) override;
  int RunContentsDialog(WindowRef owner, ContentsDialogHandler& handler) override;
  void EndDialog(WindowRef dialog, int result) override;
  void EnableWindow(WindowRef window, bool enable) override;
  void ListReset(WindowRef dialog, int id) override;
  void ListSetTabStops(WindowRef dialog, int id, const int* stops, int count) override;
  void ListSetHorizontalExtent(WindowRef dialog, int id, int pixels) override;
  void ListAddString(WindowRef dialog, int id, const char* text) override;
  void ListDeleteString(WindowRef dialog, int id, int index) override;
  int ListGetSelItems(WindowRef dialog, int id, int* items, int max) override;

 private:
  void* const& module_;
};

}  // namespace mpman::win32
