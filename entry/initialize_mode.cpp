#include "entry/modes.h"
#include "entry/prepare_device.h"
#include "ui/messages.h"
#include "ui/progress.h"
#include "ui/ui_platform.h"

namespace mpman {

int RunInitializeMode(CallContext& call) {
  UiPlatform& ui = call.ui;
  char text[kTextBufferSize];

  // No window is open during the preparation.
  if (!PrepareAndReadDirectory(call, text)) {
    ShowError(ui, call.hostWindow, text);
    call.Release();
    return 0;
  }
  player::PlayerSession& player = *call.session;

  // Without the window there is no format: the directory just read is written back as it is.
  WindowRef progress = ui.CreateProgressWindow(call.hostWindow);
  if (progress != nullptr) {
    cancelRequested = 0;
    const player::Result formatted = player.FormatOnly(call.JobIn(progress));
    if (!formatted) {
      // Shown over the still open window, which goes when the box has been closed.
      msg::FormatText(text, msg::kInitializeFailedFormat, formatted.code);
      ShowError(ui, call.hostWindow, text);
      ui.DestroyWindow(progress);
      call.Release();
      return 0;
    }
    ui.DestroyWindow(progress);
  }

  const player::Result written = player.WriteDirectory();
  if (!written) {
    msg::FormatText(text, msg::kTxDirectoryCodeFormat, written.code);
    ShowError(ui, call.hostWindow, text);
    call.Release();
    return 0;
  }
  call.Release();
  return 1;
}

}  // namespace mpman
