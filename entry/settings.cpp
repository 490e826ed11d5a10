/*
 * Turns the host's text settings into the port base, the download folder and the device string at
 * the start of a call. ReadCallSettings fetches the three values from a source, or takes the
 * defaults without one, and passes the first two through converters into process-wide state.
 * IniFileSettings is such a source for INI files, built on the bounded line reader.
 */
#include "entry/settings.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "entry/process_state.h"
#include "entry/settings_lines.h"

namespace mpman {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Needs no NUL at end, so it can copy a view into a longer line; with size 4, "abcdef" becomes
// "abc".
void CopyCut(const char* begin, const char* end, char* out, std::size_t size) {
  if (size == 0) return;
  std::size_t length = static_cast<std::size_t>(end - begin);
  if (length > size - 1) length = size - 1;
  std::memcpy(out, begin, length);
  out[length] = '\0';
}

}  // namespace

std::int32_t PortBaseFromText(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Wraps like the 32-bit conversion it stands for; kept in unsigned arithmetic so that an
  // overlong number is no undefined behaviour.
  std::uint32_t value = 0;
  // 4294967297 wraps to 1, while 4294967296 wraps to 0 and so gives 888.
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<std::uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  std::int32_t base = static_cast<std::int32_t>(value);
  return base == 0 ? kDefaultPortBase : base;
}

void DownloadFolderFromText(const char* text, char* folder, std::size_t size) {
  if (size == 0) return;
  CopyCut(text, text + std::strlen(text), folder, size);
  std::size_t length = std::strlen(folder);
  // The backslash and the NUL need two places: with size 8, six characters gain the backslash,
  // seven stay as they are.
  if (length > 0 && folder[length - 1] != '\\' && length + 1 < size) {
    folder[length] = '\\';
    folder[length + 1] = '\0';
  }
}

void ReadCallSettings(SettingsSource* source, char* device, std::size_t size) {
  char text[kTextBufferSize];
  auto read = [source](const char* key, const char* defaultValue, char* out, std::size_t room) {
    if (source != nullptr) {
      source->GetString(kSettingsSection, key, defaultValue, out, room);
    } else {
      CopyCut(defaultValue, defaultValue + std::strlen(defaultValue), out, room);
    }
  };
  read(kPortKey, "888", text, sizeof text);
  portBase = PortBaseFromText(text);
  read(kFolderKey, "", text, sizeof text);
  DownloadFolderFromText(text, downloadFolder, sizeof downloadFolder);
  read(kDeviceKey, "", device, size);
}

void IniFileSettings::GetString(const char* section, const char* key, const char* defaultValue,
                                char* out, std::size_t size) {
  if (size == 0) return;
  const char* fallback = defaultValue != nullptr ? defaultValue : "";
  const char* fallbackEnd = fallback + std::strlen(fallback);
  // As with GetPrivateProfileStringA, the default loses its trailing blanks.
  while (fallbackEnd > fallback && IsBlank(fallbackEnd[-1])) --fallbackEnd;
  // The default goes in first, so that a missing file, section or key leaves a finished result in
  // out.
  CopyCut(fallback, fallbackEnd, out, size);

  std::FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) return;
  // The reader holds a line's buffer; kept off the stack of the caller's thread.
  auto reader = std::make_unique<SettingsLineReader>(file);
  std::string_view value;
  SettingsLine line;
  if (FindSetting(reader.get(), section, key, &value, &line) != 0) {
    // value points into the reader's own buffer, so it is copied while the reader still lives.
    CopyCut(value.data(), value.data() + value.size(), out, size);
  }
  std::fclose(file);
}

}  // namespace mpman
