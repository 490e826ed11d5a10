#include "device/error_state.h"

#include <cstdarg>
#include <cstdio>

namespace mpman {

void ErrorState::SetError(std::int32_t code, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // vsnprintf cuts at the buffer's end and always terminates, whatever the message length.
  int written = std::vsnprintf(errorText, sizeof errorText, format, args);
  va_end(args);
  if (written < 0) errorText[0] = '\0';
  errorCode = code;
}

}  // namespace mpman
