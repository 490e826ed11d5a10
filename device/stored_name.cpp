/*
 * Checks names for the player and turns stored names into PC file names, keeping no state and
 * writing text only into the caller's buffers. The check reports the first problem it meets. The
 * two conversions don't run that check, so they also take names it rejects. Both compare the
 * finished text with the input at the end, so a cut forced by a small buffer counts as a change
 * too.
 */
#include "device/stored_name.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace mpman {
namespace {

bool IsDotName(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// In UTF-8 the bytes after a character's first have the form 10xxxxxx.
bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

// The order decides which problem is reported: an overlong name that also holds a '/' is kTooLong.
NameProblem StoredNameProblem(const char* name, std::size_t length) {
  if (length == 0) return NameProblem::kEmpty;
  if (length > static_cast<std::size_t>(kStoredNameBytes)) return NameProblem::kTooLong;
  if (IsDotName(name)) return NameProblem::kDotName;
  if (std::memchr(name, '/', length) != nullptr) return NameProblem::kSlash;
  return NameProblem::kNone;
}

const char* DescribeNameProblem(NameProblem problem, std::size_t length, char* text,
                                std::size_t size) {
  switch (problem) {
    case NameProblem::kNone:
      std::snprintf(text, size, "is fine");
      break;
    case NameProblem::kEmpty:
      std::snprintf(text, size, "is empty");
      break;
    case NameProblem::kTooLong:
      std::snprintf(text, size, "has %zu bytes; the player keeps %d at most", length,
                    static_cast<int>(kStoredNameBytes));
      break;
    case NameProblem::kDotName:
      std::snprintf(text, size, "is a folder's name (. or ..)");
      break;
    case NameProblem::kSlash:
      std::snprintf(text, size, "holds a '/'");
      break;
  }
  return text;
}

int LocalFileName(const char* name, std::size_t maxBytes, char* out, std::size_t size) {
  if (size == 0) return 1;
  const std::size_t length = std::strlen(name);
  std::size_t n = 0;
  // Leaves room for the final NUL; bytes that don't fit are dropped silently.
  auto put = [&](char c) {
    if (n + 1 < size) out[n++] = c;
  };
  if (length == 0) {
    for (const char* p = "unnamed"; *p != '\0'; ++p) put(*p);
  } else {
    if (IsDotName(name)) put('_');
    // A name too long for the folder keeps its extension and loses the bytes before it.
    const char* dot = std::strrchr(name, '.');
    std::size_t tail =
        dot != nullptr && dot != name ? length - static_cast<std::size_t>(dot - name) : 0;
    // An extension longer than half the limit is not kept apart, so the name is simply cut at its
    // end.
    if (tail * 2 > maxBytes) tail = 0;
    std::size_t head = length - tail;
    if (n + length > maxBytes) {
      // With maxBytes 10, "longsong.mp3" has tail 4 and head 6, giving "longso.mp3". A
      // continuation byte at head means the cut splits a character, so head moves back to drop it
      // whole.
      head = maxBytes > n + tail ? maxBytes - n - tail : 0;
      while (head > 0 && IsContinuationByte(name[head])) --head;
    }
    for (std::size_t i = 0; i < head; ++i) put(name[i] == '/' ? '_' : name[i]);
    for (std::size_t i = length - tail; i < length; ++i) put(name[i] == '/' ? '_' : name[i]);
  }
  out[n] = '\0';
  return std::strcmp(out, name) != 0 ? 1 : 0;
}

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether name is a device of Windows: its part before the first dot, blanks at its end left
// off, is one of the device names in any case.
bool IsWindowsDevice(const char* name) {
  std::size_t stem = 0;
  while (name[stem] != '\0' && name[stem] != '.') ++stem;
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  char upper[5] = {};
  // Must come before the copy: upper holds four characters and the NUL that strcmp needs.
  if (stem < 3 || stem > 4) return false;
  for (std::size_t i = 0; i < stem; ++i) upper[i] = Upper(name[i]);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (std::strcmp(upper, device) == 0) return true;
  }
  return stem == 4 && (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

int WindowsFileName(const char* name, char* out, std::size_t size) {
  if (size == 0) return 1;
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) out[n++] = c;
  };
  if (IsWindowsDevice(name)) put('_');
  const std::size_t start = n;
  for (const char* p = name; *p != '\0'; ++p) {
    // Unsigned, so that bytes from 0x80 up are not taken for control characters.
    const auto c = static_cast<unsigned char>(*p);
    const bool refused = c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", *p) != nullptr;
    put(refused ? '_' : *p);
  }
  // Works back from the end to the first other byte: "a. ." becomes "a___".
  for (std::size_t i = n; i > start && (out[i - 1] == '.' || out[i - 1] == ' '); --i) {
    out[i - 1] = '_';
  }
  out[n] = '\0';
  return std::strcmp(out, name) != 0 ? 1 : 0;
}

}  // namespace mpman
