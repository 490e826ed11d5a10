// What the host layer (the Windows plug-in; the tests and benchmarks that drive the plug-in's
// modes) installs before it calls do_feed_mpman: the user-interface platform, the clock, the
// settings source and the port backends. The core reaches the platform only through these.
#pragma once

#include "link/port_provider.h"
#include "settings/settings_source.h"

namespace mpman {

class UiPlatform;
class Clock;

struct HostServices {
  UiPlatform* ui = nullptr;
  Clock* clock = nullptr;
  SettingsSource* settings = nullptr;
  PortProvider* ports = nullptr;
};

// Installs the services used by every later call; the pointers are not owned.
void InstallHostServices(const HostServices& services);
// What was installed last. Read by do_feed_mpman alone, at the start of each call; everything
// beneath it is handed what it needs through the call's context.
const HostServices& CurrentHostServices();

}  // namespace mpman
