/*
 * Splits PC paths by pointer alone, so a result stays valid only as long as the caller's string
 * does.
 */
#include "transfer/path.h"

#include <cstring>

namespace mpman {

const char* BaseName(const char* path) {
  const char* p = path + std::strlen(path);
  while (p > path && p[-1] != '\\' && p[-1] != '/' && p[-1] != ':') --p;
  return p;
}

const char* ExtensionOf(const char* path) {
  const char* end = path + std::strlen(path);
  for (const char* p = end; p > path; --p) {
    if (p[-1] == '.') return p;
  }
  return end;
}

}  // namespace mpman
