/*
 * Formats message texts into fixed-size buffers, cut to fit, and shows errors through the platform
 * under one shared caption.
 */
#include "ui/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ui/ui_platform.h"

namespace mpman {
namespace msg {

void FormatText(char* buffer, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, kTextBufferSize, format, args);
  va_end(args);
}

void FormatWriteFailure(char* buffer, const char* format, const player::Status& status) {
  FormatText(buffer, format, status.message.c_str());
  if (status.readBack != player::ReadBack::kNeither) return;
  // vsnprintf ends the text inside the buffer, so at least one byte remains for the append, which
  // is cut as well.
  const std::size_t used = std::strlen(buffer);
  std::snprintf(buffer + used, kTextBufferSize - used, "%s", kReadBackNeitherText);
}

}  // namespace msg

void ShowError(UiPlatform& ui, WindowRef owner, const char* text) {
  ui.ShowMessage(owner, text, msg::kErrorCaption);
}

}  // namespace mpman
