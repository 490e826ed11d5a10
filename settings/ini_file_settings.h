// A SettingsSource over an INI file, for hosts without GetPrivateProfileStringA.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "settings/settings_source.h"

namespace mpman {

// Read with the rules of GetPrivateProfileStringA: "[section]" headers and "key=value" lines,
// section and key names compared without regard to ASCII case, blanks around names and values
// ignored, one pair of matching quotes around a value dropped, the first match wins. A missing
// file, section or key gives the default; the result is cut to fit out with its NUL. The file
// is read on every call, line by line and bounded as settings/settings_lines.h says.
class IniFileSettings final : public SettingsSource {
 public:
  explicit IniFileSettings(std::string path) : path_(std::move(path)) {}

  void GetString(const char* section, const char* key, const char* defaultValue, char* out,
                 std::size_t size) override;

 private:
  std::string path_;
};

}  // namespace mpman
