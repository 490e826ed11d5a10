// The plug-in's settings: GetPrivateProfileStringA on the bare file name "VORNEX.INI", which
// Windows looks up in its own folder. A missing file or key gives the default.
#pragma once

#include <cstddef>

#include "settings/settings_source.h"

namespace mpman::plugin {

class ProfileSettings final : public SettingsSource {
 public:
  void GetString(const char* section, const char* key, const char* defaultValue, char* out,
                 std::size_t size) override;
};

}  // namespace mpman::plugin
