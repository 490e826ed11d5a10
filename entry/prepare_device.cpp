#include "entry/prepare_device.h"

#include <cstring>

#include "entry/host_services.h"
#include "player/mode_access.h"
#include "ui/messages.h"

namespace mpman {

int PrepareDevice(CallContext& call, const char** failureText) {
  // The backend is opened here, not before, so that a mode that stops before its device
  // setup does not touch the port at all.
  call.port = call.ports != nullptr ? call.ports->OpenPort(call.portDevice, portBase) : nullptr;
  call.session = player::ModeAccess::OnRecord(call.device, call.port.get(), *call.clock);
  const player::Result connected = call.session->Connect(portBase);
  if (!connected) {
    *failureText = connected.message == msg::kSetupFailed ? msg::kSetupFailed : msg::kNotFound;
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
  const player::Result read = call.session->ReadDirectory();
  if (!read) {
    msg::FormatText(text, msg::kRxDirectoryFailedFormat, read.code);
    return 0;
  }
  return 1;
}

}  // namespace mpman
