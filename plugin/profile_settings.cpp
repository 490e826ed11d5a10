#include "plugin/profile_settings.h"

#include <windows.h>

#include "settings/settings_keys.h"

namespace mpman::plugin {

void ProfileSettings::GetString(const char* section, const char* key, const char* defaultValue,
                                char* out, std::size_t size) {
  // Without room for a terminator, out is left untouched.
  if (size == 0) return;
  GetPrivateProfileStringA(section, key, defaultValue, out, static_cast<DWORD>(size),
                           kSettingsFile);
}

}  // namespace mpman::plugin
