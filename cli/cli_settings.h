// The settings of the command line: the settings file, with what the command line says
// laid over it (--port sets "RIOport" and "RIOdevice"; get's download folder empties
// "RIOSPath", see RunGet in cli/commands.cpp).
//
// The settings file is --config when given, else $XDG_CONFIG_HOME/mpman/VORNEX.INI, else
// ~/.config/mpman/VORNEX.INI; when that file does not exist the defaults apply.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "entry/host_services.h"

namespace mpman::cli {

// The settings file to read when --config is not given (it need not exist); empty when
// neither XDG_CONFIG_HOME nor HOME is set.
std::string DefaultSettingsPath();

class CliSettings final : public SettingsSource {
 public:
  // path may be empty (no file: the defaults).
  explicit CliSettings(const std::string& path);

  // From now on key reads as value, whatever the file holds. Key names compare without
  // regard to ASCII case, as in the file.
  void Override(const std::string& key, const std::string& value);

  void GetString(const char* section, const char* key, const char* defaultValue, char* out,
                 std::size_t size) override;

  // The value the core will read for key of section "Vornex".
  std::string Get(const char* key, const char* defaultValue);

 private:
  std::unique_ptr<SettingsSource> file_;
  std::map<std::string, std::string> overrides_;  // keys in lower case
};

}  // namespace mpman::cli
