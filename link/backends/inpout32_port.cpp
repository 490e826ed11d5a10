#include "link/backends/inpout32_port.h"

#include <windows.h>

namespace mpman::backends {
namespace {

// The two exports of inpout32.dll, stdcall, with 16-bit port numbers and values.
using Inp32Function = short(WINAPI*)(short port);
using Out32Function = void(WINAPI*)(short port, short value);

struct Inpout32 {
  HMODULE module = nullptr;
  Inp32Function inp = nullptr;
  Out32Function out = nullptr;
};

// One per process: the library stays loaded once found.
Inpout32& Loaded() {
  static Inpout32 dll;
  return dll;
}

// GetProcAddress hands out a generic function pointer; the exports' real types are above.
template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

int Inpout32Port::Open(int base) {
  (void)base;
  problem_ = nullptr;
  Inpout32& dll = Loaded();
  if (dll.inp != nullptr && dll.out != nullptr) return 1;
  dll.module = LoadLibraryA("inpout32.dll");
  if (dll.module == nullptr) {
    problem_ =
        "inpout32.dll was not found; install inpout32 (the DLL and its driver) and put the "
        "32-bit inpout32.dll beside the host's program or in the system folder";
    return 0;
  }
  dll.inp = Lookup<Inp32Function>(dll.module, "Inp32");
  dll.out = Lookup<Out32Function>(dll.module, "Out32");
  if (dll.inp != nullptr && dll.out != nullptr) return 1;
  // A DLL of that name without the two functions is let go at once: kept loaded, its file
  // stays locked (the user could not replace it while the host runs) and the next Setup
  // would find the same wrong DLL again.
  FreeLibrary(dll.module);
  dll = Inpout32{};
  problem_ =
      "inpout32.dll has no Inp32 and Out32; install the 32-bit inpout32.dll of the inpout32 "
      "package";
  return 0;
}

std::uint8_t Inpout32Port::In(std::uint16_t port) {
  return static_cast<std::uint8_t>(Loaded().inp(static_cast<short>(port)));
}

void Inpout32Port::Out(std::uint16_t port, std::uint8_t value) {
  Loaded().out(static_cast<short>(port), static_cast<short>(value));
}

}  // namespace mpman::backends
