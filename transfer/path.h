// Positions inside a PC path. Both scan from the end toward the start and return a pointer
// into the string they were given; nothing is copied.
#pragma once

namespace mpman {

// The characters after the last backslash, slash or colon: the whole path when it holds none
// of them, the empty string when it ends with one of them or is empty.
const char* BaseName(const char* path);

// The characters after the last full stop anywhere in the path (folders included, so
// D:\My.Music\track gives "Music\track"); the terminating NUL when there is none.
const char* ExtensionOf(const char* path);

}  // namespace mpman
