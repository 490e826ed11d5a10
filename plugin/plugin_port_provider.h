// The plug-in's choice of register access for a call, from the "RIOdevice" setting:
//
//   "" (or absent)   the real port at "RIOport": Inp32/Out32 of inpout32.dll on NT-family
//                    Windows, the in/out instructions on Windows 9x, chosen by the
//                    platform's version
//   "sim:IMAGE,..."  the player simulator built into the plug-in (options as in
//                    sim/sim_player.h); a relative IMAGE is taken from the host's current
//                    folder, a missing one is created as a freshly formatted player
//
// Anything else, or a simulator whose options or image are unusable, gives no backend, and
// the user sees "MPMan setup failed".
#pragma once

#include <memory>

#include "link/port_provider.h"

namespace mpman::plugin {

// Whether the running Windows is of the NT family (NT, 2000, XP and later), where programs
// reach ports only through a driver.
bool RunningOnNtFamily();

class PluginPortProvider final : public PortProvider {
 public:
  std::unique_ptr<PortIo> OpenPort(const char* device, int base) override;
};

}  // namespace mpman::plugin
