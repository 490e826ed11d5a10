// The core's rule for stored names (device/stored_name.h) in mpman's words: the name a PC
// file is stored under, and why a name cannot be one, with its length in bytes (and in
// characters where they differ).
#pragma once

#include <string>

namespace mpman::host {

// The name a PC file is stored under: its own name, the path's part after the last '/'
// (':' and '\' are characters of a Linux file's name, not separators).
std::string StoredNameOf(const std::string& path);

// "240 bytes (120 characters)", or "240 bytes" when each character is one byte.
std::string NameLength(const std::string& name);

// Why name cannot be stored, to follow "its name" or "the new name": "is empty", "has 240
// bytes (120 characters); the player keeps 235 bytes at most", "is . or ..", "holds a '/'".
// Empty when it can.
std::string NameRuleProblem(const std::string& name);

// Why the player would not keep name as a stored name, in the plug-in's words ("" when it
// would).
std::string StoredNameWords(const std::string& name);

}  // namespace mpman::host
