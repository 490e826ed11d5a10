#include "entry/settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "entry/process_state.h"

namespace mpman {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool SameIgnoringCase(const char* a, std::size_t length, const char* b) {
  if (std::strlen(b) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Narrows [*begin, *end) to its part without blanks at either end.
void Trim(const char** begin, const char** end) {
  while (*begin < *end && IsBlank(**begin)) ++*begin;
  while (*end > *begin && IsBlank((*end)[-1])) --*end;
}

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
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<std::uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  std::int32_t base = static_cast<std::int32_t>(value);
  return base == 0 ? kDefaultPortBase : base;
}

void DownloadFolderFromText(const char* text, char* folder, std::size_t size) {
  if (size == 0) return;
  CopyCut(text, text + std::strlen(text), folder, size);
  std::size_t length = std::strlen(folder);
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
  CopyCut(fallback, fallbackEnd, out, size);

  std::FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) return;
  char line[1024];
  bool inSection = false;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    std::size_t length = std::strlen(line);
    // A line longer than the buffer is read on in pieces; only its first piece is looked at.
    bool complete = length > 0 && line[length - 1] == '\n';
    if (!complete && !std::feof(file)) {
      int c;
      while ((c = std::fgetc(file)) != EOF && c != '\n') {
      }
    }
    const char* begin = line;
    const char* end = line + length;
    Trim(&begin, &end);
    if (begin == end || *begin == ';') continue;
    if (*begin == '[') {
      const char* close = static_cast<const char*>(std::memchr(begin, ']', end - begin));
      if (close == nullptr) continue;
      const char* nameBegin = begin + 1;
      const char* nameEnd = close;
      Trim(&nameBegin, &nameEnd);
      inSection = SameIgnoringCase(nameBegin, nameEnd - nameBegin, section);
      continue;
    }
    if (!inSection) continue;
    const char* equals = static_cast<const char*>(std::memchr(begin, '=', end - begin));
    if (equals == nullptr) continue;
    const char* keyBegin = begin;
    const char* keyEnd = equals;
    Trim(&keyBegin, &keyEnd);
    if (!SameIgnoringCase(keyBegin, keyEnd - keyBegin, key)) continue;
    const char* valueBegin = equals + 1;
    const char* valueEnd = end;
    Trim(&valueBegin, &valueEnd);
    if (valueEnd - valueBegin >= 2 && (*valueBegin == '"' || *valueBegin == '\'') &&
        valueEnd[-1] == *valueBegin) {
      ++valueBegin;
      --valueEnd;
    }
    CopyCut(valueBegin, valueEnd, out, size);
    found = true;
  }
  std::fclose(file);
}

}  // namespace mpman
