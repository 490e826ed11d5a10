#include "settings/settings_keys.h"

#include <cstring>

#include "settings/settings_source.h"

namespace mpman {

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
  CopyValueCut(text, text + std::strlen(text), folder, size);
  std::size_t length = std::strlen(folder);
  if (length > 0 && folder[length - 1] != '\\' && length + 1 < size) {
    folder[length] = '\\';
    folder[length + 1] = '\0';
  }
}

}  // namespace mpman
