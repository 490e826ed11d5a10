#include "device/errors.h"
#include "entry/modes.h"
#include "entry/prepare_device.h"
#include "player/mode_access.h"
#include "ui/messages.h"
#include "ui/progress_window.h"
#include "ui/ui_platform.h"

namespace mpman {

int RunInitializeMode(CallContext& call) {
  UiPlatform& ui = call.ui;
  char text[kTextBufferSize];

  // No window is open during the preparation.
  if (!PrepareDevice(call, text)) {
    ShowError(ui, call.hostWindow, text);
    call.Release();
    return 0;
  }
  player::PlayerSession& player = *call.session;
  // A directory that reads as corrupt is what the format repairs (its own message recommends
  // initialization), so it goes ahead; a player that stopped answering is left alone.
  const player::Result read = player.ReadDirectory();
  const bool corrupt = !read && read.code == err::kCorrupt;
  if (!read && !corrupt) {
    msg::FormatText(text, msg::kRxDirectoryFailedFormat, read.code);
    ShowError(ui, call.hostWindow, text);
    call.Release();
    return 0;
  }
  // The format reports its own failures with the code the preparation left, as for a player
  // that read well.
  if (corrupt) call.device.SetError(0, "%s", "");

  // Without the window there is no format: the directory just read is written back as it is,
  // unless it could not be read whole.
  WindowRef progress = ui.CreateProgressWindow(call.hostWindow);
  if (progress == nullptr && corrupt) {
    msg::FormatText(text, msg::kRxDirectoryFailedFormat, err::kCorrupt);
    ShowError(ui, call.hostWindow, text);
    call.Release();
    return 0;
  }
  if (progress != nullptr) {
    cancelRequested = 0;
    WindowSink sink = call.SinkIn(progress);
    const player::Result formatted = player::ModeAccess::FormatOnly(player, sink.job());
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

  const player::Result written = player::ModeAccess::WriteDirectory(player);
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
