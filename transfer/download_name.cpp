/*
 * Judges whether the last part of a stored name can name a PC file, and words the refusal when it
 * cannot. PlugInFileName applies the rule, and DescribeUnwritableName tests the same cases again
 * to find the reason, so a change to one needs the other.
 */
#include "transfer/download_name.h"

#include <cstdio>
#include <cstring>

#include "device/stored_name.h"

namespace mpman {

DownloadName PlugInFileName(const char* stored, char* out, std::size_t size) {
  const char* base = std::strrchr(stored, '\\');
  base = base != nullptr ? base + 1 : stored;
  bool writable = base[0] != '\0' && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0;
  // The loop stops at the first bad byte. The unsigned cast keeps bytes from 0x80 up out of the
  // control range.
  for (const char* p = base; writable && *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    writable = c >= 0x20 && c != 0x7F && c != '/';
  }
  if (!writable) {
    if (size != 0) out[0] = '\0';
    return DownloadName::kUnwritable;
  }
  const int changed = WindowsFileName(base, out, size);
  return changed != 0 ? DownloadName::kRenamed : DownloadName::kAsStored;
}

const char* DescribeUnwritableName(const char* stored, int position, const char* shown, char* text,
                                   std::size_t size) {
  const char* base = std::strrchr(stored, '\\');
  base = base != nullptr ? base + 1 : stored;
  // Stands unless a case below matches, so a name with both a '/' and a control character is told
  // as the '/'.
  const char* why = "holds a '/'";
  if (stored[0] == '\0') {
    why = "is empty";
  } else if (base[0] == '\0') {
    why = "ends in a backslash";
  } else if (std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
    why = "is a folder's (. or ..)";
  } else if (std::strchr(base, '/') == nullptr) {
    why = "holds a control character";
  }
  constexpr const char kFormat[] =
      "entry %d ('%s') cannot be saved: its name %s; delete it in the contents dialog";
  constexpr int kErrorTextBytes = 128;
  const int fixed = std::snprintf(nullptr, 0, kFormat, position + 1, "", why);
  // For entry 4 with a '/', the fixed words take 84 characters and leave 43: a longer name keeps
  // 40 and "...".
  const int room = kErrorTextBytes - 1 - fixed;
  char name[kErrorTextBytes];
  const int length = static_cast<int>(std::strlen(shown));
  int n = 0;
  for (const char* p = shown; *p != '\0' && n < room; ++p) {
    // A cut name ends in "..." within the room.
    if (length > room && n == room - 3) {
      std::memcpy(name + n, "...", 3);
      n += 3;
      break;
    }
    const auto c = static_cast<unsigned char>(*p);
    name[n++] = c < 0x20 || c == 0x7F ? '?' : *p;
  }
  // With no room the loop never runs and the name is empty.
  name[n > 0 ? n : 0] = '\0';
  std::snprintf(text, size, kFormat, position + 1, name, why);
  return text;
}

}  // namespace mpman
