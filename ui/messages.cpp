/*
 * Formats message texts to a fixed size and shows failures under one shared caption.
 */
#include "ui/messages.h"

#include <cstdarg>
#include <cstdio>

#include "ui/ui_platform.h"

namespace mpman {
namespace msg {

void FormatText(char* buffer, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The bound includes the terminating NUL; a smaller buffer could be overrun.
  std::vsnprintf(buffer, kTextBufferSize, format, args);
  va_end(args);
}

}  // namespace msg

void ShowError(UiPlatform& ui, WindowRef owner, const char* text) {
  ui.ShowMessage(owner, text, msg::kErrorCaption);
}

}  // namespace mpman
