// The file transfers between a PC file and the player, as free functions on the record.
//
// An upload stores a PC file as a new directory entry: its data blocks are taken from the top
// of the medium downward, each written with its DataBlockSpare, and only the in-memory
// directory changes; TxDirectory later makes the entry known on the player. A download copies
// an entry's chain into a PC file; only the error state of the record changes. A new PC file
// is never removed here, so a failed or cancelled download leaves what it had written; over a
// file of the same name in the folder the copy is written beside it and replaces it only when
// complete (transfer/download_file.h).
// Both show their progress through the record's progress in window and stop when it cancels.
#pragma once

#include <cstdint>

#include "base/window_ref.h"
#include "device/mpman_device.h"

namespace mpman {

// Uploads the PC file at path as a new entry named name (cut to the name field); the
// extension of name decides the type (IsMp3Name).
int TxFileAs(MPManDevice& device, const char* path, const char* name, WindowRef window);
// Whether a file of this name is stored as an MP3 file: the extension of name (after its last
// full stop) is "mp3" in any ASCII case. The upload gives the type so, and a rename keeps it.
bool IsMp3Name(const char* name);
// TxFileAs under the base name of path.
int TxFile(MPManDevice& device, const char* path, WindowRef window);

// Copies the first entry that has the base name of name into folder + that base name.
int RxFile(MPManDevice& device, const char* name, WindowRef window, const char* folder);
// Copies the entry at position (code 10 when it holds none) into folder + its name. An
// unsound entry is refused with code 8 and DescribeEntryFault's text before any file is made.
int RxFileAt(MPManDevice& device, std::int32_t position, WindowRef window, const char* folder);
// Copies the entry at position into the PC file target, named whole by the caller (no
// separator is added and no name is taken from the entry). Refusals as RxFileAt, but for a
// stored name that no file may bear (kFaultBadName), which the caller has mapped. A cancel
// stores code 17 and returns 1, as the plug-in's download does.
int RxEntryToFile(MPManDevice& device, std::int32_t position, const char* target, WindowRef window);

}  // namespace mpman
