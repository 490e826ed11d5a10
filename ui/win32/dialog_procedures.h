// The dialog procedures of the library's two dialogs. The logic behind them is the core's:
// the progress window's command goes to ProgressWindowCommand (ui/progress_window.h), the contents
// dialog's messages to the ContentsDialogHandler passed as the creation parameter.
//
//   ProgressWindowProc  WM_INITDIALOG: focus to the window itself, TRUE (the dialog manager
//                       then focuses Cancel). WM_COMMAND: the command id (low 16 bits) to
//                       ProgressWindowCommand, TRUE for every command. Others: FALSE.
//   ContentsDialogProc  WM_INITDIALOG: OnInitDialog, 1. WM_COMMAND: OnCommand with the
//                       command id (low 16 bits), 0. Others: 0.
#pragma once

#include <windows.h>

namespace mpman::win32 {

INT_PTR CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ContentsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace mpman::win32
