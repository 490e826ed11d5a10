#include <cstdint>
#include <cstring>

#include "entry/modes.h"
#include "entry/prepare_device.h"
#include "player/mode_access.h"
#include "ui/messages.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"
#include "ui/ui_platform.h"

namespace mpman {
namespace {

constexpr std::int64_t kMegabyte = 1048576;
constexpr std::int32_t kMaxDirectoryEntries = 64;

void ShowFigure(UiPlatform& ui, WindowRef window, int id, const char* format, long long value) {
  char text[kTextBufferSize];
  msg::FormatText(text, format, value);
  ui.SetControlText(window, id, text);
}

}  // namespace

int RunUploadMode(CallContext& call) {
  UiPlatform& ui = call.ui;
  char text[kTextBufferSize];

  // Without the window the job does not start: the player is not touched.
  WindowRef progress = ui.CreateProgressWindow(call.hostWindow);
  if (progress == nullptr) return 0;

  // Every failure from here on: the window goes first, so that no message box of this job
  // is ever shown over it.
  auto fail = [&](const char* message) {
    ui.DestroyWindow(progress);
    ShowError(ui, call.hostWindow, message);
    call.Release();
    return 0;
  };

  if (!PrepareAndReadDirectory(call, text)) return fail(text);
  player::PlayerSession& player = *call.session;
  // Nothing is stored over blocks that a directory that is not sound does not account for.
  const player::Status refused = player.UploadRefusal();
  if (!refused.ok()) {
    msg::FormatText(text, msg::kUploadRefusedFormat, refused.message.c_str());
    return fail(text);
  }

  WindowRef bar = ui.GetControl(progress, ids::kProgressBar);
  TakeSnapshot(player::ModeAccess::Record(player));
  const std::int32_t blockSize = player::ModeAccess::Record(player).GetBlockSize();
  // Kept in 64 bits so that the sum of many large files cannot wrap round and pass the
  // memory check.
  const std::int64_t available =
      static_cast<std::int64_t>(directorySnapshot.totalBlocks) * blockSize;
  std::int64_t used = static_cast<std::int64_t>(directorySnapshot.usedBlocks) * blockSize;
  std::int32_t entries = directorySnapshot.entryCount;
  const int itemCount = ui.HostListCount(call.hostWindow);

  cancelRequested = 0;
  WindowSink sink = call.SinkIn(progress);
  const player::Job job = sink.job();
  for (int j = 0; j < itemCount; ++j) {
    ui.SetBarRange(bar, 0, 100);
    ui.SetBarStep(bar, 1);
    ShowFigure(ui, progress, ids::kAvailMem, "%lld MB", available / kMegabyte);
    ShowFigure(ui, progress, ids::kUsedMem, "%lld MB", used / kMegabyte);
    ShowFigure(ui, progress, ids::kRemMem, "%lld MB", (available - used) / kMegabyte);
    ShowFigure(ui, progress, ids::kEntries, "%lld", entries);

    ui.HostListText(call.hostWindow, j, text, sizeof text);
    ui.SetControlText(progress, ids::kItemLabel, text);

    // The path ends at its NUL, or at the record's end when the host left none.
    const char* record = call.records[j].path;
    char path[sizeof(HostFileRecord) + 1];
    const void* end = std::memchr(record, '\0', sizeof(HostFileRecord));
    std::size_t length =
        end != nullptr ? static_cast<const char*>(end) - record : sizeof(HostFileRecord);
    std::memcpy(path, record, length);
    path[length] = '\0';

    std::int32_t size = QueryFileSize(path);
    if (size == 0) {
      msg::FormatText(text, msg::kCannotOpenFormat, path);
      return fail(text);
    }
    used += size;
    if (used > available) {
      msg::FormatText(text, msg::kMemoryExceededFormat, path);
      return fail(text);
    }
    entries += 1;
    if (entries > kMaxDirectoryEntries) {
      // The item text is the argument, so the message needs a buffer of its own.
      char message[kTextBufferSize];
      msg::FormatText(message, msg::kEntriesExceededFormat, text);
      return fail(message);
    }
    const player::Result stored =
        player::ModeAccess::AddFile(player, {path, ""}, job, j + 1, itemCount);
    if (!stored) {
      msg::FormatText(text, msg::kUploadFailedFormat, stored.message.c_str());
      return fail(text);
    }
  }

  const player::Result written = player::ModeAccess::WriteDirectory(player);
  if (!written) {
    msg::FormatWriteFailure(text, msg::kTxDirectoryFailedFormat, written);
    return fail(text);
  }
  ui.DestroyWindow(progress);
  call.Release();
  return 1;
}

}  // namespace mpman
