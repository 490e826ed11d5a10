#include "ui/progress_window.h"

#include <cstdio>

#include "base/clock.h"
#include "base/text_buffer.h"
#include "ui/resource_ids.h"
#include "ui/ui_platform.h"

namespace mpman {

int cancelRequested = 0;

void FormatMinutesSeconds(char* buffer, std::int32_t seconds) {
  std::snprintf(buffer, kTextBufferSize, "%u:%02u", static_cast<unsigned>(seconds / 60),
                static_cast<unsigned>(seconds % 60));
}

TransferProgress BeginTransferProgress(UiPlatform& ui, Clock& clock, WindowRef window) {
  TransferProgress progress;
  progress.ui = &ui;
  progress.clock = &clock;
  progress.window = window;
  progress.bar = ui.GetControl(window, ids::kProgressBar);
  // The bar shows the share of this file: the file before left it where its last block did.
  ui.SetBarPosition(progress.bar, 0);
  progress.startTime = clock.CalendarSeconds();
  progress.lastShown = 0;
  return progress;
}

void UpdateProgress(TransferProgress& progress, std::uint32_t done, std::uint32_t total) {
  // Unsigned 32-bit product and truncating division, kept as 16 bits.
  auto percent = static_cast<std::uint16_t>(done * 100u / total);
  if (percent == progress.lastShown || percent == 0) return;

  int delta = static_cast<int>(percent) - static_cast<int>(progress.lastShown);
  progress.lastShown = percent;
  if (progress.ui == nullptr) return;
  UiPlatform& ui = *progress.ui;
  ui.MoveBar(progress.bar, delta);

  char text[kTextBufferSize];
  std::snprintf(text, sizeof text, "%u %%", static_cast<unsigned>(progress.lastShown));
  ui.SetControlText(progress.window, ids::kPercentText, text);

  auto elapsed = static_cast<std::int32_t>(progress.clock->CalendarSeconds() - progress.startTime);
  FormatMinutesSeconds(text, elapsed);
  ui.SetControlText(progress.window, ids::kTimeText, text);

  // The projected duration of the whole file, not the time left.
  std::int32_t estimate = elapsed * 100 / static_cast<std::int32_t>(percent);
  FormatMinutesSeconds(text, estimate);
  ui.SetControlText(progress.window, ids::kEstimateText, text);
}

void PumpMessages(UiPlatform& ui, WindowRef window) {
  ui.DrainEvents(window);
}

bool ProgressWindowCommand(int id) {
  if ((id & 0xFFFF) == ids::kCancel) cancelRequested = 1;
  return true;
}

void WindowProgress::BeginFile(WindowRef window) {
  window_ = window;
  transfer_ = BeginTransferProgress(ui_, clock_, window);
}

void WindowProgress::ShowBlock(std::uint32_t done, std::uint32_t total) {
  UpdateProgress(transfer_, done, total);
}

void WindowProgress::BeginFormat(WindowRef window) {
  window_ = window;
  formatBar_ = ui_.GetControl(window, ids::kProgressBar);
  lastRemaining_ = 0;
}

void WindowProgress::ShowFormat(std::uint16_t remaining, std::int32_t elapsed) {
  const int delta = static_cast<int>(lastRemaining_) - static_cast<int>(remaining);
  lastRemaining_ = remaining;
  // The first refresh moves a fresh bar by about -100, which leaves it at 0.
  ui_.MoveBar(formatBar_, delta);

  // The remaining share drives the bar; the texts show what is done.
  const unsigned done = 100u - remaining;
  char text[kTextBufferSize];
  std::snprintf(text, sizeof text, "%u %%", done);
  ui_.SetControlText(window_, ids::kPercentText, text);

  FormatMinutesSeconds(text, elapsed);
  ui_.SetControlText(window_, ids::kTimeText, text);

  if (done != 0) {
    const std::int32_t estimate = elapsed * 100 / static_cast<std::int32_t>(done);
    FormatMinutesSeconds(text, estimate);
    ui_.SetControlText(window_, ids::kEstimateText, text);
  }
}

bool WindowProgress::Continue() {
  PumpMessages(ui_, window_);
  return cancelRequested == 0;
}

}  // namespace mpman
