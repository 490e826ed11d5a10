// The three wide-character calls of the static runtime, answered with their ANSI forms.
//
// libgcc's thread support (CreateSemaphoreW) and two helpers of mingw's C library
// (GetModuleHandleW, LoadLibraryW) import wide calls that the kernel32 of Windows 95, 98 and
// ME does not carry out. Defining their import slots here, before the libraries are searched,
// takes them out of the DLL's import table, so the DLL imports only what plugin/imports.txt
// allows. Names that cannot be converted fail as the call would.
#include <windows.h>

namespace {

// name converted to the ANSI code page; false when it does not fit.
bool ToAnsi(LPCWSTR name, char (&ansi)[MAX_PATH]) {
  return WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, MAX_PATH, nullptr, nullptr) != 0;
}

HANDLE WINAPI AnsiCreateSemaphore(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                  LPCWSTR name) {
  if (name == nullptr) return CreateSemaphoreA(attributes, initial, maximum, nullptr);
  char ansi[MAX_PATH];
  if (!ToAnsi(name, ansi)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  return CreateSemaphoreA(attributes, initial, maximum, ansi);
}

HMODULE WINAPI AnsiGetModuleHandle(LPCWSTR name) {
  if (name == nullptr) return GetModuleHandleA(nullptr);
  char ansi[MAX_PATH];
  if (!ToAnsi(name, ansi)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return GetModuleHandleA(ansi);
}

HMODULE WINAPI AnsiLoadLibrary(LPCWSTR name) {
  char ansi[MAX_PATH];
  if (name == nullptr || !ToAnsi(name, ansi)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadLibraryA(ansi);
}

}  // namespace

// The slots that calls through __declspec(dllimport) read, under the import library's names.
extern "C" {
extern void* const importCreateSemaphoreW __asm__("__imp__CreateSemaphoreW@16");
extern void* const importGetModuleHandleW __asm__("__imp__GetModuleHandleW@4");
extern void* const importLoadLibraryW __asm__("__imp__LoadLibraryW@4");
void* const importCreateSemaphoreW = reinterpret_cast<void*>(&AnsiCreateSemaphore);
void* const importGetModuleHandleW = reinterpret_cast<void*>(&AnsiGetModuleHandle);
void* const importLoadLibraryW = reinterpret_cast<void*>(&AnsiLoadLibrary);
}
