// The settings file read once, whole, at the start of a run; everything mpman and the core
// read of it afterwards comes from this copy, so that a pipe (--config <(...)) reads as a
// file does and the file cannot change between the host's reading and the core's.
//
// No input can hold the run up: a file larger than the core's reader takes
// (kSettingsFileLimit; /dev/zero, a 300 MB line) is refused before, or as soon as, that much
// was read, and a stream that stays open without ending is given kSettingsReadSeconds.
#pragma once

#include <string>

namespace mpman::host {

inline constexpr int kSettingsReadSeconds = 3;

struct SettingsFile {
  bool exists = false;  // false: no such file, the defaults apply
  std::string text;
};

// 1 with the file's bytes (or exists false); 0 with why it cannot be used in problem, in
// words for the user.
int ReadSettingsFile(const std::string& path, SettingsFile* file, std::string* problem);

}  // namespace mpman::host
