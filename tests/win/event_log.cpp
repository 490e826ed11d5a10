/*
 * Prints lines to stdout for several threads under one critical section, and escapes text so that
 * a caption with line breaks still fits on one such line.
 */
#include "event_log.h"

#include <windows.h>

#include <cstdio>

namespace vornex {
namespace {

CRITICAL_SECTION& Lock() {
  static CRITICAL_SECTION lock;
  // A function-local static is initialised exactly once even when two threads arrive together, so
  // neither can enter the section before it is set up.
  static const bool ready = (InitializeCriticalSection(&lock), true);
  (void)ready;
  return lock;
}

}  // namespace

void Log(const std::string& line) {
  EnterCriticalSection(&Lock());
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  LeaveCriticalSection(&Lock());
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

}  // namespace vornex
