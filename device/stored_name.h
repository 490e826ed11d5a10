// The one rule for what a name stored on the player may be, shared by every host: the upload
// and a rename check a new name with it, the directory check and the recovery judge stored
// names by it, and a download turns a stored name into a PC file name with it.
//
// The player keeps any bytes but NUL, up to the end of its name field: a tab, '?', ':' or
// '\' are names it holds, as a Linux file may bear them. What cannot be a name is what no
// folder can hold as a file of its own: nothing, "." and "..", and a '/'. A name of this rule
// that is still no file name somewhere (the Windows plug-in's '?', for one) is that host's
// concern, not a fault of the player.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpman {

enum class NameProblem : std::int32_t {
  kNone = 0,
  kEmpty,    // no byte at all
  kTooLong,  // more bytes than the player's name field keeps
  kDotName,  // "." or "..": a folder, not a file
  kSlash,    // holds a '/', which no file name may
};

// The bytes a name on the player may have at most (the field's last byte is always 0).
inline constexpr std::int32_t kStoredNameBytes = 235;

// What is wrong with name (length bytes, NUL-terminated) as a stored name; kNone when
// nothing.
NameProblem StoredNameProblem(const char* name, std::size_t length);

// The problem in words, to follow "the name " or a quoted name: "is empty", "has 240 bytes;
// the player keeps 235 at most", "is a folder's name (. or ..)", "holds a '/'". Returns text.
const char* DescribeNameProblem(NameProblem problem, std::size_t length, char* text,
                                std::size_t size);

// The PC file name under which a stored name is copied out, on a system whose only separator
// is '/' and whose file names keep at most maxBytes bytes: the name itself when it can be one;
// otherwise each '/' becomes '_', an empty name "unnamed", "." and ".." gain a leading '_',
// and a name over maxBytes is cut at a character's start with its extension kept. Writes at
// most size bytes with NUL into out; 1 when out differs from name, 0 when it is the same.
int LocalFileName(const char* name, std::size_t maxBytes, char* out, std::size_t size);

// The PC file name under which a stored name is copied out on Windows, which refuses some
// names or gives them to a device: each of < > : " / \ | ? * and each control character
// becomes '_'; dots and blanks at the end become '_' (Windows drops them, so "song.mp3."
// would land on "song.mp3"); a device's name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, in any case, alone or before a dot or blanks: "nul.txt", "COM1 .mp3") gains a leading
// '_', so the bytes never go to the device. Writes at most size bytes with NUL into out; 1
// when out differs from name, 0 when it is the same.
int WindowsFileName(const char* name, char* out, std::size_t size);

}  // namespace mpman
