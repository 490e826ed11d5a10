// The seam through which the core reads its settings: one string setting,
// GetPrivateProfileStringA-style. The plug-in reads the Windows profile, the other hosts a file
// of their own (settings/ini_file_settings.h) or what they lay over it; a host hands its source
// down (entry/host_services.h), nothing reads a global.
#pragma once

#include <cstddef>

namespace mpman {

// Reads one string setting: the default when the file, the section or the key is missing; the
// value cut to fit out with its NUL.
class SettingsSource {
 public:
  virtual ~SettingsSource() = default;
  virtual void GetString(const char* section, const char* key, const char* defaultValue, char* out,
                         std::size_t size) = 0;
};

// Copies the text from begin to end into out as a source gives a value: cut to fit size
// characters with the NUL; nothing when size is 0.
void CopyValueCut(const char* begin, const char* end, char* out, std::size_t size);

}  // namespace mpman
