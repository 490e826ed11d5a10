// What one call of do_feed_mpman works with: the services the host installed, read once by
// do_feed_mpman and handed down from here to the modes, the dialog and the record. It lives
// exactly as long as the call; nothing of it survives the call but what the modes copied
// into the process-wide state.
#pragma once

#include <cstdint>
#include <memory>

#include "base/window_ref.h"
#include "device/mpman_device.h"
#include "entry/process_state.h"
#include "link/port_io.h"
#include "player/player_session.h"
#include "ui/window_sink.h"

namespace mpman {

class UiPlatform;
class Clock;
class Progress;
class PortProvider;

// The host's record of one PC file to upload: a NUL-terminated path from the first byte;
// record j starts at byte 264 * j of the array. Nothing but the path is read.
struct HostFileRecord {
  char path[264];
};
static_assert(sizeof(HostFileRecord) == 264);

struct CallContext {
  UiPlatform& ui;
  WindowRef hostWindow;
  const HostFileRecord* records;  // upload mode only
  MPManDevice& device;
  Clock* clock;                      // never null
  Progress* progress;                // the progress window's logic over ui and clock
  PortProvider* ports;               // null: no backend, so Setup fails
  char portDevice[kTextBufferSize];  // the "RIOdevice" setting
  std::unique_ptr<PortIo> port;      // bound to device by PrepareDevice; closed by Release
  // The player session over device and port, made by PrepareDevice; every mode's job runs on
  // it. Declared after port, so that it goes first.
  std::unique_ptr<player::PlayerSession> session;

  // Every mode ends with this once its device setup has begun: the port given back.
  void Release() {
    if (session) {
      session->Close();
    } else {
      device.Release();
    }
  }
  // The sink of a long call: the progress window's logic, shown in window.
  WindowSink SinkIn(WindowRef window) const { return WindowSink(*progress, window); }
};

}  // namespace mpman
