// The DLL's entry point, in place of the MinGW runtime's. Windows calls it for every load
// notification; it runs the static constructors on process attach, hands each notification
// to DllMain, and runs what atexit registered (the static destructors) on process detach.
//
// The runtime's own entry brings a TLS directory (its TLS callbacks and a 4-byte template),
// which Windows 95's loader refuses with ERROR_DLL_INIT_FAILED, and startup code built for
// the Pentium Pro. Nothing of the plug-in needs what else it does: the code is single-
// threaded, uses no thread-local storage and imports no data that would need relocating.
#include <windows.h>

#include <cstddef>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

using Function = void (*)();

// Room for every static destructor of the DLL (a handful); a registration beyond it fails,
// as atexit may.
constexpr std::size_t kMaxAtExit = 32;
Function atExit[kMaxAtExit];
std::size_t atExitCount = 0;

void RunAtExit() {
  while (atExitCount > 0) atExit[--atExitCount]();
}

}  // namespace

// The linker's list of static constructors: -1 (or the count), the functions, then 0. They
// run from the last to the first, as the runtime's own start-up runs them.
extern "C" Function __CTOR_LIST__[];

namespace {

void RunConstructors() {
  std::size_t count = 0;
  if (reinterpret_cast<std::ptrdiff_t>(__CTOR_LIST__[0]) == -1) {
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  } else {
    count = reinterpret_cast<std::size_t>(__CTOR_LIST__[0]);
  }
  for (std::size_t i = count; i > 0; --i) __CTOR_LIST__[i]();
}

}  // namespace

// The static destructors register here; they run when the DLL is unloaded, not when the
// process ends (msvcrt's atexit would call them after the DLL's code had gone).
extern "C" int atexit(Function function) {
  if (atExitCount == kMaxAtExit) return -1;
  atExit[atExitCount++] = function;
  return 0;
}

extern "C" BOOL WINAPI PluginEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) RunConstructors();
  const BOOL result = DllMain(instance, reason, reserved);
  if (reason == DLL_PROCESS_DETACH) RunAtExit();
  return result;
}
