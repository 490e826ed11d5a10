// Register access on NT-family Windows, where a program may not execute in/out itself:
// Inp32 and Out32 of inpout32.dll, a driver package the user installs beside the host
// (it is not shipped with the plug-in). The DLL is loaded with LoadLibraryA at the first
// Open, that is at the first Setup of the process, and kept loaded; when it cannot be found,
// or lacks either function, Open fails (so Setup fails: "MPMan setup failed"), a DLL without
// the functions is unloaded again, and the next Setup tries afresh.
#pragma once

#include <cstdint>

#include "link/port_io.h"

namespace mpman::backends {

class Inpout32Port final : public PortIo {
 public:
  int Open(int base) override;
  // What to install when inpout32.dll was not found or lacks its two functions.
  const char* OpenProblem() const override { return problem_; }
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

 private:
  const char* problem_ = nullptr;
};

}  // namespace mpman::backends
