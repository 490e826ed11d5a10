#include "plugin/plugin_port_provider.h"

#include <windows.h>

#include <string>

#include "link/backends/inpout32_port.h"
#include "link/backends/port_instructions_port.h"
#include "link/port_argument.h"
#include "sim/sim_player.h"

namespace mpman::plugin {

bool RunningOnNtFamily() {
  // The high bit of GetVersion is clear on NT and set on Windows 9x (and Win32s).
  return (GetVersion() & 0x80000000u) == 0;
}

std::unique_ptr<PortIo> PluginPortProvider::OpenPort(const char* device, int base) {
  (void)base;
  if (device == nullptr || device[0] == '\0') {
    if (RunningOnNtFamily()) return std::make_unique<backends::Inpout32Port>();
    return std::make_unique<backends::PortInstructionsPort>();
  }
  if (IsSimulatorDevice(device)) {
    sim::SimOptions options;
    std::string problem;
    if (!sim::ParseSimOptions(device, &options, &problem)) return nullptr;
    return sim::SimPlayer::Create(options, &problem);
  }
  return nullptr;
}

}  // namespace mpman::plugin
