// One line per event on stdout, from the host's thread and the watcher thread alike, each
// line whole and flushed at once so that a test script can wait for it.
#pragma once

#include <string>

namespace vornex {

void Log(const std::string& line);
// text with its line breaks, tabs and quotes escaped, in double quotes.
std::string Quoted(const std::string& text);

}  // namespace vornex
