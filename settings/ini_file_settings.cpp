#include "settings/ini_file_settings.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "settings/settings_lines.h"

namespace mpman {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void IniFileSettings::GetString(const char* section, const char* key, const char* defaultValue,
                                char* out, std::size_t size) {
  if (size == 0) return;
  const char* fallback = defaultValue != nullptr ? defaultValue : "";
  const char* fallbackEnd = fallback + std::strlen(fallback);
  // As with GetPrivateProfileStringA, the default loses its trailing blanks.
  while (fallbackEnd > fallback && IsBlank(fallbackEnd[-1])) --fallbackEnd;
  CopyValueCut(fallback, fallbackEnd, out, size);

  std::FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) return;
  // The reader holds a line's buffer; kept off the stack of the caller's thread.
  auto reader = std::make_unique<SettingsLineReader>(file);
  std::string_view value;
  SettingsLine line;
  if (FindSetting(reader.get(), section, key, &value, &line) != 0) {
    CopyValueCut(value.data(), value.data() + value.size(), out, size);
  }
  std::fclose(file);
}

}  // namespace mpman
