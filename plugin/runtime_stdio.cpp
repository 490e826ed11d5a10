// The C library's snprintf and vsnprintf in the DLL. With libstdc++, mingw-w64's <stdio.h>
// sends them to __mingw_snprintf and __mingw_vsnprintf, whose library code (and the
// floating-point printing it carries) is built for the Pentium Pro; defined here, the
// library's are never linked. msvcrt's own _vsnprintf knows no %lld or %zu and does not end
// a cut text, so the plug-in's formatter (plugin/text_format.h) does the work.
#include <cstdarg>
#include <cstddef>

#include "plugin/text_format.h"

extern "C" int __cdecl __mingw_vsnprintf(char* out, std::size_t size, const char* format,
                                         va_list args) {
  return mpman::plugin::FormatTextV(out, size, format, args);
}

extern "C" int __cdecl __mingw_snprintf(char* out, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = mpman::plugin::FormatTextV(out, size, format, args);
  va_end(args);
  return length;
}
