/*
 * Formats a message into a buffer that must hold kTextBufferSize characters, cutting longer text.
 */
#include "entry/messages.h"

#include <cstdarg>
#include <cstdio>

namespace mpman::msg {

void FormatText(char* buffer, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, kTextBufferSize, format, args);
  va_end(args);
}

}  // namespace mpman::msg
