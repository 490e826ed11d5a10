// The process-wide state of the library: one instance per process, shared by every call of
// do_feed_mpman and not guarded (the library is not re-entrant). cancelRequested, the flag of
// the progress window, lives beside it in ui/progress_window.h.
#pragma once

#include <cstdint>

#include "base/text_buffer.h"
#include "device/mpman_device.h"

namespace mpman {

// The port base of the call, from "RIOport"; 888 until the first call.
extern std::int32_t portBase;
// The download folder of the call, from "RIOSPath": empty, or ending in a backslash.
extern char downloadFolder[kTextBufferSize];
// The user interface's copy of the directory part of a record (TakeSnapshot).
extern DeviceDirectory directorySnapshot;
// The record of the contents-mode call that runs (or ran last); the contents dialog works on
// it. Only meaningful while that call lasts.
extern MPManDevice* currentDevice;
// The library's module instance, kept by the Windows load notification for its resources.
extern void* moduleInstance;

// Copies the directory part of device, whole, into directorySnapshot.
void TakeSnapshot(const MPManDevice& device);

}  // namespace mpman
