// The name the plug-in's download gives the PC file of a stored name, and the words for one
// it cannot give any. The contents dialog asks it before each row, to tell the user, and the
// download itself follows it, so the two always agree.
//
// A stored name is downloaded under its part after the last backslash ("sub\song.mp3" as
// "song.mp3"), made safe for Windows (WindowsFileName in device/stored_name.h: "NUL.txt" as
// "_NUL.txt", "what?.txt" as "what_.txt"). A part that is empty, "." or "..", or holds a '/'
// or a control character cannot be written under any name the user would recognise, and the
// plug-in has no rename: such a row is refused.
#pragma once

#include <cstddef>

namespace mpman {

enum class DownloadName {
  kAsStored,    // the file takes the stored name's part after its last backslash
  kRenamed,     // a name Windows cannot hold as it is, changed to one it can
  kUnwritable,  // refused
};

// The PC file name of stored into out (at most size bytes with NUL).
DownloadName PlugInFileName(const char* stored, char* out, std::size_t size);

// The refusal of the unwritable name of the entry at position, shown as shown, with what the
// user can do: "entry 4 ('a/b.mp3') cannot be saved: its name holds a '/'; delete it in the
// contents dialog". Control characters are shown as '?', and a long name is cut so that the
// text fits the record's error text (127 characters). Returns text.
const char* DescribeUnwritableName(const char* stored, int position, const char* shown, char* text,
                                   std::size_t size);

}  // namespace mpman
