/*
 * Answers a setting by name from three layers: an override laid on by the host, else the settings
 * file's text, else the caller's default. GetString fills a fixed buffer and accepts other
 * sections too; Get returns the value uncut and looks only in the section the overrides belong to.
 * Both search the file text afresh on each call, so an override counts for every lookup after it.
 * The free functions find the home folder and, from it, the default path.
 */
#include "host/layered_settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/text_buffer.h"
#include "settings/settings_keys.h"
#include "settings/settings_lines.h"

namespace mpman::host {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The value cut to fit out, as every SettingsSource gives it.
void CopyCut(const std::string& value, char* out, std::size_t size) {
  CopyValueCut(value.data(), value.data() + value.size(), out, size);
}

// The default as GetPrivateProfileStringA gives it: without its trailing blanks.
std::string Fallback(const char* defaultValue) {
  // A null default reads as empty text. Only defaults are trimmed here; overrides are handed out
  // as they were given.
  std::string text = defaultValue != nullptr ? defaultValue : "";
  while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) text.pop_back();
  return text;
}

}  // namespace

std::string DefaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is passed over, and the home folder decides instead.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/mpman/" + kSettingsFile;
  const std::string home = HomeFolder();
  if (!home.empty()) return home + "/.config/mpman/" + kSettingsFile;
  return {};
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* user = getpwuid(getuid());
  if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') return user->pw_dir;
  return {};
}

LayeredSettings::LayeredSettings(std::string fileText) : file_(std::move(fileText)) {}

void LayeredSettings::Override(const std::string& key, const std::string& value) {
  // The last call for a key wins. An empty value still counts as an override and hides the file's
  // entry.
  overrides_[Lower(key)] = value;
}

bool LayeredSettings::Overridden(const std::string& key) const {
  return overrides_.count(Lower(key)) != 0;
}

void LayeredSettings::GetString(const char* section, const char* key, const char* defaultValue,
                                char* out, std::size_t size) {
  // Overrides belong to one section, so the same key asked for in another section goes straight to
  // the file.
  if (Lower(section) == Lower(kSettingsSection)) {
    auto found = overrides_.find(Lower(key));
    if (found != overrides_.end()) {
      CopyCut(found->second, out, size);
      return;
    }
  }
  std::string value = Fallback(defaultValue);
  auto reader = std::make_unique<SettingsLineReader>(file_);
  std::string_view text;
  SettingsLine line;
  if (FindSetting(reader.get(), section, key, &text, &line) != 0) value = text;
  CopyCut(value, out, size);
}

std::string LayeredSettings::Get(const char* key, const char* defaultValue) {
  auto found = overrides_.find(Lower(key));
  if (found != overrides_.end()) return found->second;
  auto reader = std::make_unique<SettingsLineReader>(file_);
  std::string_view text;
  SettingsLine line;
  if (FindSetting(reader.get(), kSettingsSection, key, &text, &line) != 0) {
    // text is only a view, so it is copied into a string of its own before the reader goes.
    return std::string(text);
  }
  return Fallback(defaultValue);
}

std::string LayeredSettings::PortDevice() {
  return Get(kDeviceKey, "");
}

int LayeredSettings::PortBase() {
  // The default goes through the same text parsing as a configured value.
  return PortBaseFromText(Get(kPortKey, "888").c_str());
}

}  // namespace mpman::host
