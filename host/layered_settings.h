// The settings of mpman and mpman serve (RunServices::settings()): the settings file, with
// what the command line says laid over it (--port sets "RIOport" and "RIOdevice") and the
// file's own paths resolved ("RIOSPath" and a simulated image's, ResolveSettingsPaths in
// host/settings_warnings.h).
//
// The settings file is --config when given, else $XDG_CONFIG_HOME/mpman/VORNEX.INI, else
// ~/.config/mpman/VORNEX.INI; when that file does not exist the defaults apply. It is read
// once (host/settings_file.h) and looked at with the core's own line rules
// (settings/settings_lines.h).
#pragma once

#include <map>
#include <string>

#include "settings/settings_keys.h"
#include "settings/settings_source.h"

namespace mpman::host {

// The section and keys of the settings file a host reads and lays its own choices over, by the
// plug-in's names: "Vornex", "RIOport" (the port base), "RIOSPath" (the download folder),
// "RIOdevice" (the port's device, "sim:IMAGE" for the simulator).
using ::mpman::kDeviceKey;
using ::mpman::kFolderKey;
using ::mpman::kPortKey;
using ::mpman::kSettingsSection;

// The user's home folder: HOME, else the password database's entry of the user, as a shell
// finds it; empty when neither names one.
std::string HomeFolder();

// The settings file to read when --config is not given (it need not exist); empty when
// neither XDG_CONFIG_HOME nor a home folder is known.
std::string DefaultSettingsPath();

class LayeredSettings final : public SettingsSource {
 public:
  // fileText: the settings file's bytes, empty for no file (the defaults).
  explicit LayeredSettings(std::string fileText);

  // From now on key reads as value, whatever the file holds. Key names compare without
  // regard to ASCII case, as in the file.
  void Override(const std::string& key, const std::string& value);
  bool Overridden(const std::string& key) const;

  // As the core reads it: cut to size characters with the NUL, as the plug-in's buffers
  // cut it.
  void GetString(const char* section, const char* key, const char* defaultValue, char* out,
                 std::size_t size) override;

  // The value of key of section "Vornex", whole: what the host itself uses.
  std::string Get(const char* key, const char* defaultValue);

  // The port the settings choose: the device (empty: none named) and the base address of a
  // direct port, as the plug-in reads them.
  std::string PortDevice();
  int PortBase();

 private:
  std::string file_;
  std::map<std::string, std::string> overrides_;  // keys in lower case
};

}  // namespace mpman::host
