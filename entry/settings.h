// The call's settings: read afresh at the start of every call of do_feed_mpman into the
// plug-in's process-wide state. The names and the rules of their values are
// settings/settings_keys.h's; the INI file reader beside them settings/ini_file_settings.h's.
#pragma once

#include <cstddef>

#include "settings/settings_source.h"

namespace mpman {

// Reads "RIOport" and "RIOSPath" into portBase and downloadFolder (entry/process_state.h)
// and "RIOdevice" into device (size characters with the NUL). A null source reads as an
// absent file: the defaults apply.
void ReadCallSettings(SettingsSource* source, char* device, std::size_t size);

}  // namespace mpman
