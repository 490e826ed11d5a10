// What the host layer (the Windows plug-in, the mpman command line, the tests) installs before
// it calls do_feed_mpman: the user-interface platform, the clock, the settings source and the
// port backends. The core reaches the platform only through these.
#pragma once

#include <cstddef>
#include <memory>

#include "link/port_io.h"

namespace mpman {

class UiPlatform;
class Clock;

// Reads one string setting, GetPrivateProfileStringA-style: the default when the file, the
// section or the key is missing; the value cut to fit out with its NUL.
class SettingsSource {
 public:
  virtual ~SettingsSource() = default;
  virtual void GetString(const char* section, const char* key, const char* defaultValue, char* out,
                         std::size_t size) = 0;
};

// Opens the register-access backend for a call. device is the "RIOdevice" setting (empty for
// the real port at base); the result is null when no backend can be had, which makes Setup
// fail with "MPMan setup failed".
class PortProvider {
 public:
  virtual ~PortProvider() = default;
  virtual std::unique_ptr<PortIo> OpenPort(const char* device, int base) = 0;
};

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
