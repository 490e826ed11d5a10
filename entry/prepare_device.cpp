#include "entry/prepare_device.h"

#include "entry/host_services.h"
#include "ui/messages.h"

namespace mpman {

int PrepareDevice(CallContext& call, const char** failureText) {
  MPManDevice& device = call.device;
  device.Reset();
  // The backend is opened here, not before, so that a mode that stops before its device
  // setup does not touch the port at all.
  call.port = call.ports != nullptr ? call.ports->OpenPort(call.portDevice, portBase) : nullptr;
  device.Attach(call.port.get(), call.clock, call.progress);
  if (!device.Setup(portBase)) {
    *failureText = msg::kSetupFailed;
    return 0;
  }
  device.SetGeometry(0);
  if (!device.FindDevice()) {
    *failureText = msg::kNotFound;
    return 0;
  }
  return 1;
}

int PrepareAndReadDirectory(CallContext& call, char (&text)[kTextBufferSize]) {
  const char* failure = nullptr;
  if (!PrepareDevice(call, &failure)) {
    msg::FormatText(text, "%s", failure);
    return 0;
  }
  if (!call.device.RxDirectory()) {
    msg::FormatText(text, msg::kRxDirectoryFailedFormat, call.device.GetErrorCode());
    return 0;
  }
  return 1;
}

}  // namespace mpman
