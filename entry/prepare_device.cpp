#include "entry/prepare_device.h"

#include <cstring>

#include "entry/host_services.h"
#include "player/mode_access.h"
#include "ui/messages.h"

namespace mpman {

int PrepareDevice(CallContext& call, char (&text)[kTextBufferSize]) {
  // The backend is opened here, not before, so that a mode that stops before its device
  // setup does not touch the port at all.
  call.port = call.ports != nullptr ? call.ports->OpenPort(call.portDevice, portBase) : nullptr;
  call.session = player::ModeAccess::OnRecord(call.device, call.port.get(), *call.clock);
  const player::Result connected = call.session->Connect(portBase);
  if (!connected) {
    if (!connected.IsPortUnavailable()) {
      msg::FormatText(text, "%s", msg::kNotFound);
    } else if (connected.detail.empty()) {
      msg::FormatText(text, "%s", msg::kSetupFailed);
    } else {
      msg::FormatText(text, msg::kSetupFailedBecauseFormat, connected.detail.c_str());
    }
    return 0;
  }
  return 1;
}

int PrepareAndReadDirectory(CallContext& call, char (&text)[kTextBufferSize]) {
  if (!PrepareDevice(call, text)) return 0;
  const player::Result read = call.session->ReadDirectory();
  if (!read) {
    msg::FormatText(text, msg::kRxDirectoryFailedFormat, read.code);
    return 0;
  }
  return 1;
}

}  // namespace mpman
