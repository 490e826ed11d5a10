/*
 * Answers settings lookups from three layers: values set by Override, then the settings file, then
 * the caller's default. Overrides apply to the section kSettingsSection alone.
 */
#include "cli/cli_settings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/text_buffer.h"
#include "entry/settings.h"

namespace mpman::cli {
namespace {

// The cast matters: tolower is undefined for negative values, which a plain char above 127 can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Cuts to fit and ends with a NUL: "abcdef" into 4 bytes gives "abc". Size 0 must return first, or
// size - 1 would wrap.
void CopyCut(const std::string& value, char* out, std::size_t size) {
  if (size == 0) return;
  std::size_t length = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), length);
  out[length] = '\0';
}

}  // namespace

// A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME.
std::string DefaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/mpman/" + kSettingsFile;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.config/mpman/" + kSettingsFile;
  }
  return {};
}

CliSettings::CliSettings(const std::string& path) {
  if (!path.empty()) file_ = std::make_unique<IniFileSettings>(path);
}

void CliSettings::Override(const std::string& key, const std::string& value) {
  overrides_[Lower(key)] = value;
}

void CliSettings::GetString(const char* section, const char* key, const char* defaultValue,
                            char* out, std::size_t size) {
  if (Lower(section) == Lower(kSettingsSection)) {
    auto found = overrides_.find(Lower(key));
    // Being present decides, not the content: an empty override still hides the file's value.
    if (found != overrides_.end()) {
      CopyCut(found->second, out, size);
      return;
    }
  }
  if (file_) {
    file_->GetString(section, key, defaultValue, out, size);
  } else {
    CopyCut(defaultValue, out, size);
  }
}

std::string CliSettings::Get(const char* key, const char* defaultValue) {
  char text[kTextBufferSize];
  GetString(kSettingsSection, key, defaultValue, text, sizeof text);
  return text;
}

}  // namespace mpman::cli
