// The three jobs of do_feed_mpman. Each runs on the call's context, shows its own failures
// and returns the call's result (1 or 0); every path that has begun the device setup ends
// with Release.
#pragma once

#include <cstdint>

#include "entry/call_context.h"

namespace mpman {

// Any mode but 1 and 2: uploads the files of the host's list box 1019 (paths in
// call.records) under the progress window, then writes the directory back. The player's
// stored directory changes only in that last step.
int RunUploadMode(CallContext& call);

// Mode 1: the contents dialog over the host window, with Delete and Download. 1 once the
// player has been prepared and its directory read.
int RunContentsMode(CallContext& call);

// Mode 2: formats the player under the progress window and writes the fresh directory.
int RunInitializeMode(CallContext& call);

// The size probe of the upload mode's memory check: the file's size in bytes, or 0 when it
// cannot be opened for reading or its size cannot be told (SizeOfOpenFile: on 32-bit Windows
// every file of 2 GiB or more). Other sizes beyond the signed 32-bit range read as its
// maximum, which no player can hold.
std::int32_t QueryFileSize(const char* path);

}  // namespace mpman
