#include "ui/win32/dialog_procedures.h"

#include "ui/progress_window.h"
#include "ui/ui_platform.h"

namespace mpman::win32 {

INT_PTR CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      SetFocus(window);
      return TRUE;
    case WM_COMMAND:
      // Cancel, Escape and the close box all arrive as command 2; the window never closes
      // itself, its starter destroys it.
      ProgressWindowCommand(LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK ContentsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* handler = reinterpret_cast<ContentsDialogHandler*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      handler->OnInitDialog(reinterpret_cast<WindowRef>(dialog));
      return 1;
    }
    case WM_COMMAND: {
      // The notification code in the high 16 bits is not looked at.
      auto* handler =
          reinterpret_cast<ContentsDialogHandler*>(GetWindowLongPtrA(dialog, DWLP_USER));
      if (handler != nullptr)
        handler->OnCommand(reinterpret_cast<WindowRef>(dialog), LOWORD(wParam));
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace mpman::win32
