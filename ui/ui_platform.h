// The user-interface seam. The progress window, the contents dialog and the modes are written
// against these operations only; Win32, the terminal and the recording fake implement them.
//
// Control ids and dialog numbers are those of the library's resources (see ui/resource_ids.h).
#pragma once

#include <cstddef>

#include "base/window_ref.h"

namespace mpman {

// What a dialog's handler receives from the platform. The platform calls these on the thread
// that runs the dialog; the handler's logic is window-system independent.
class ContentsDialogHandler {
 public:
  virtual ~ContentsDialogHandler() = default;
  // WM_INITDIALOG: the dialog exists and its controls can be filled.
  virtual void OnInitDialog(WindowRef dialog) = 0;
  // WM_COMMAND with the command id (low 16 bits of the command word).
  virtual void OnCommand(WindowRef dialog, int id) = 0;
};

class UiPlatform {
 public:
  virtual ~UiPlatform() = default;

  // --- Progress window (dialog 101), modeless ---------------------------------------------
  // Creates it, visible, owned by owner. Null when it cannot be created. Its Cancel command
  // (button 2, Escape, close box) reaches ProgressWindowCommand() during DrainEvents().
  virtual WindowRef CreateProgressWindow(WindowRef owner) = 0;
  virtual void DestroyWindow(WindowRef window) = 0;

  // --- Controls ---------------------------------------------------------------------------
  virtual WindowRef GetControl(WindowRef window, int id) = 0;
  virtual void SetControlText(WindowRef window, int id, const char* text) = 0;
  // Progress bar: range, step, a move by a signed difference that stays in the range, and a
  // position set outright (within the range).
  virtual void SetBarRange(WindowRef bar, int low, int high) = 0;
  virtual void SetBarStep(WindowRef bar, int step) = 0;
  virtual void MoveBar(WindowRef bar, int delta) = 0;
  virtual void SetBarPosition(WindowRef bar, int position) = 0;

  // Takes every pending user-interface event of the thread off its queue and handles it,
  // keyboard events through the window's dialog handling; returns when the queue is empty,
  // never waits.
  virtual void DrainEvents(WindowRef window) = 0;

  // --- Message box ------------------------------------------------------------------------
  // Shows text with caption and an OK button, owned by owner; returns when it is closed.
  virtual void ShowMessage(WindowRef owner, const char* text, const char* caption) = 0;

  // --- Host list box 1019 (upload mode) ---------------------------------------------------
  virtual int HostListCount(WindowRef host) = 0;
  // Copies item index into buffer, cut to fit with its NUL.
  virtual void HostListText(WindowRef host, int index, char* buffer, std::size_t size) = 0;

  // --- Contents dialog (dialog 102), modal ------------------------------------------------
  // Runs it until EndDialog; returns its result, or -1 when it cannot be shown.
  virtual int RunContentsDialog(WindowRef owner, ContentsDialogHandler& handler) = 0;
  virtual void EndDialog(WindowRef dialog, int result) = 0;
  virtual void EnableWindow(WindowRef window, bool enable) = 0;

  // List box of a dialog (1004): the LB_ messages the dialog needs.
  virtual void ListReset(WindowRef dialog, int id) = 0;
  virtual void ListSetTabStops(WindowRef dialog, int id, const int* stops, int count) = 0;
  virtual void ListSetHorizontalExtent(WindowRef dialog, int id, int pixels) = 0;
  virtual void ListAddString(WindowRef dialog, int id, const char* text) = 0;
  virtual void ListDeleteString(WindowRef dialog, int id, int index) = 0;
  // Fills items with up to max selected row positions in ascending order; returns the count.
  virtual int ListGetSelItems(WindowRef dialog, int id, int* items, int max) = 0;
};

}  // namespace mpman
