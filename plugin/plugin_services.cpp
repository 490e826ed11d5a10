// The plug-in is the host layer of the DLL: it installs the Win32 user interface, the
// settings from VORNEX.INI and the Windows port backends when the DLL is loaded, before the
// host can call do_feed_mpman. The clock is the core's system clock.
#include "entry/host_services.h"
#include "entry/process_state.h"
#include "plugin/plugin_port_provider.h"
#include "plugin/profile_settings.h"
#include "ui/win32/win32_ui.h"

namespace mpman::plugin {
namespace {

win32::Win32Ui ui(moduleInstance);
ProfileSettings settings;
PluginPortProvider ports;

const bool installed = [] {
  InstallHostServices(HostServices{&ui, nullptr, &settings, &ports});
  return true;
}();

}  // namespace
}  // namespace mpman::plugin
