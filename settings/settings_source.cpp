/*
 * Copies a character range into a fixed buffer, cutting it so that the closing NUL fits.
 */
#include "settings/settings_source.h"

#include <cstring>

namespace mpman {

void CopyValueCut(const char* begin, const char* end, char* out, std::size_t size) {
  if (size == 0) return;
  std::size_t length = static_cast<std::size_t>(end - begin);
  // With size 4, "abcdef" becomes "abc".
  if (length > size - 1) length = size - 1;
  std::memcpy(out, begin, length);
  out[length] = '\0';
}

}  // namespace mpman
