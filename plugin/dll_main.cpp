// The library's load notification: it keeps the module instance, whose resources hold
// dialogs 101 and 102, and does nothing else.
#include <windows.h>

#include "entry/process_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) mpman::moduleInstance = instance;
  return TRUE;
}
