#include "entry/modes.h"
#include "entry/prepare_device.h"
#include "ui/messages.h"
#include "ui/progress.h"
#include "ui/ui_platform.h"

namespace mpman {

int RunInitializeMode(CallContext& call) {
  UiPlatform& ui = call.ui;
  MPManDevice& device = call.device;
  char text[kTextBufferSize];

  // No window is open during the preparation.
  if (!PrepareAndReadDirectory(call, text)) {
    ShowError(ui, call.hostWindow, text);
    device.Release();
    return 0;
  }

  // Without the window there is no format: the directory just read is written back as it is.
  WindowRef progress = ui.CreateProgressWindow(call.hostWindow);
  if (progress != nullptr) {
    cancelRequested = 0;
    if (!device.Initialize(progress)) {
      // Shown over the still open window, which goes when the box has been closed.
      msg::FormatText(text, msg::kInitializeFailedFormat, device.GetErrorCode());
      ShowError(ui, call.hostWindow, text);
      ui.DestroyWindow(progress);
      device.Release();
      return 0;
    }
    ui.DestroyWindow(progress);
  }

  if (!device.TxDirectory()) {
    msg::FormatText(text, msg::kTxDirectoryCodeFormat, device.GetErrorCode());
    ShowError(ui, call.hostWindow, text);
    device.Release();
    return 0;
  }
  device.Release();
  return 1;
}

}  // namespace mpman
