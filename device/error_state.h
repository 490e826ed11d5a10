// The record's error state: the code and message of the last failure (device/errors.h), which
// the operations that fail leave behind and the hosts read. Nothing else lives here.
#pragma once

#include <cstdint>

namespace mpman {

struct ErrorState {
  char errorText[128];
  std::int32_t errorCode;

  std::int32_t GetErrorCode() const { return errorCode; }
  const char* GetErrorText() const { return errorText; }
  // No failure: code 0 and an empty text.
  void ClearError() {
    errorText[0] = '\0';
    errorCode = 0;
  }
  // printf-style; keeps at most 127 characters. The code is stored after the text.
  void SetError(std::int32_t code, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
};

}  // namespace mpman
