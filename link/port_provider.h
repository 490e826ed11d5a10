// The service that opens the register-access backend for a call, handed down by the host
// (the plug-in's choice of inpout32 or direct access, mpman's of libieee1284, ioperm or the
// simulator).
#pragma once

#include <memory>

#include "link/port_io.h"

namespace mpman {

// Opens the backend. device is the "RIOdevice" setting (empty for the real port at base); the
// result is null when no backend can be had, which makes Setup fail with "MPMan setup failed".
class PortProvider {
 public:
  virtual ~PortProvider() = default;
  virtual std::unique_ptr<PortIo> OpenPort(const char* device, int base) = 0;
};

}  // namespace mpman
