// The device setup that every mode begins with.
#pragma once

#include "base/text_buffer.h"
#include "entry/call_context.h"

namespace mpman {

// The port backend of the call ("RIOdevice", at portBase) and the player session over it and
// the call's record (call.session), connected: Reset, Setup(portBase), the standard geometry
// and the FindDevice probe. 1 when a player answers; 0 with the failure text in text: "MPMan
// setup failed", followed by what the port's backend knows of the cause and what to install
// ("MPMan setup failed: inpout32.dll was not found; install inpout32 ..."), or "MPMan not
// found". The record's directory part is still empty on success. The mode shows the text and
// calls call.Release() either way.
int PrepareDevice(CallContext& call, char (&text)[kTextBufferSize]);

// PrepareDevice, then RxDirectory: how every mode begins. 1 when the directory was read; 0
// with the text to show in text: the failure text of PrepareDevice, or "Rx32KBlock failed
// with retcode %d" with the record's error code.
int PrepareAndReadDirectory(CallContext& call, char (&text)[kTextBufferSize]);

}  // namespace mpman
