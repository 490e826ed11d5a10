// What a name stored on the player may be, for every host: the one rule an upload and a
// rename hold a new name to, the type a name gives its file, and the PC file names a stored
// name is copied out under.
//
// The player keeps any bytes but NUL, up to its name field's end; what cannot be a name is
// what no folder can hold as a file of its own: nothing, "." and "..", and a '/'.
#pragma once

#include <string>

#include "device/entry_fault.h"
#include "device/stored_name.h"

namespace mpman::player {

// kNone, kEmpty, kTooLong, kDotName, kSlash.
using ::mpman::NameProblem;
// The bytes a stored name may have at most.
using ::mpman::kStoredNameBytes;
// What is wrong with a name (length bytes) as a stored name; NameProblem::kNone when nothing.
using ::mpman::StoredNameProblem;
// The problem in the core's words ("is empty", "holds a '/'"), to follow "the name ".
using ::mpman::DescribeNameProblem;
// The PC file name a stored name is copied out under where '/' is the only separator and a
// name keeps at most maxBytes bytes (1 when it differs from the stored name).
using ::mpman::LocalFileName;
// The same for Windows' rules.
using ::mpman::WindowsFileName;
// Whether a stored name can be a file's name in any PC folder as it stands: not empty, not "."
// or "..", no '/', '\' or ':', no control character.
using ::mpman::IsUsableBaseName;

// Whether a file of this name is stored as an MP3 file: its extension (after the last '.') is
// "mp3" in any ASCII case. It is the upload's own rule (IsMp3Name, transfer/file_transfer.h),
// and a rename must keep the type it gave.
bool StoredAsMp3(const std::string& name);

}  // namespace mpman::player
