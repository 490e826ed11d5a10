#include "entry/modes.h"
#include "entry/prepare_device.h"
#include "ui/contents_dialog.h"
#include "ui/messages.h"
#include "ui/ui_platform.h"

namespace mpman {

int RunContentsMode(CallContext& call) {
  UiPlatform& ui = call.ui;
  MPManDevice& device = call.device;
  char text[kTextBufferSize];

  // The record of the contents call that runs (or ran last). Set before the Reset rather than
  // right after it: the record's address is the same either way.
  currentDevice = &device;
  if (!PrepareAndReadDirectory(call, text)) {
    ShowError(ui, call.hostWindow, text);
    call.Release();
    return 0;
  }

  ContentsDialog dialog(ui, *call.session, directorySnapshot, downloadFolder, call.progress);
  if (ui.RunContentsDialog(call.hostWindow, dialog) == -1) {
    ShowError(ui, call.hostWindow, msg::kCannotOpenDialog);
  }
  call.Release();
  return 1;
}

}  // namespace mpman
