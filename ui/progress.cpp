/*
 * Turns a transfer's block counts into bar moves, percentage and time texts, and a go-on-or-stop
 * answer. The state made by BeginTransferProgress is passed to ContinueBeforeBlock, which redraws,
 * drains events and then reads cancelRequested. The user interface and clock are fetched from the
 * current host services at each use; with no user interface, nothing is drawn or pumped.
 */
#include "ui/progress.h"

#include <cstdio>

#include "entry/host_services.h"
#include "link/clock.h"
#include "ui/resource_ids.h"
#include "ui/ui_platform.h"

namespace mpman {

int cancelRequested = 0;

namespace {

constexpr int kTextBytes = 260;

UiPlatform* Ui() {
  return CurrentHostServices().ui;
}

}  // namespace

std::int64_t ProgressSeconds() {
  Clock* clock = CurrentHostServices().clock;
  return clock != nullptr ? clock->CalendarSeconds() : SystemClock().CalendarSeconds();
}

// The write is bounded by kTextBytes, not by the caller's real size, so buffer must hold that
// many; 125 seconds gives "2:05".
void FormatMinutesSeconds(char* buffer, std::int32_t seconds) {
  std::snprintf(buffer, kTextBytes, "%u:%02u", static_cast<unsigned>(seconds / 60),
                static_cast<unsigned>(seconds % 60));
}

TransferProgress BeginTransferProgress(WindowRef window) {
  TransferProgress progress;
  progress.window = window;
  UiPlatform* ui = Ui();
  progress.bar = ui != nullptr ? ui->GetControl(window, ids::kProgressBar) : nullptr;
  progress.startTime = ProgressSeconds();
  progress.lastShown = 0;
  return progress;
}

void UpdateProgress(TransferProgress& progress, std::uint32_t done, std::uint32_t total) {
  // Unsigned 32-bit product and truncating division, kept as 16 bits.
  auto percent = static_cast<std::uint16_t>(done * 100u / total);
  // Skipping 0 also keeps the estimate below from dividing by zero.
  if (percent == progress.lastShown || percent == 0) return;

  UiPlatform* ui = Ui();
  // Signed, because MoveBar takes a relative step: from 25 to 37 per cent it is 12.
  int delta = static_cast<int>(percent) - static_cast<int>(progress.lastShown);
  progress.lastShown = percent;
  if (ui == nullptr) return;
  ui->MoveBar(progress.bar, delta);

  char text[kTextBytes];
  std::snprintf(text, sizeof text, "%u %%", static_cast<unsigned>(progress.lastShown));
  ui->SetControlText(progress.window, ids::kPercentText, text);

  auto elapsed = static_cast<std::int32_t>(ProgressSeconds() - progress.startTime);
  FormatMinutesSeconds(text, elapsed);
  ui->SetControlText(progress.window, ids::kTimeText, text);

  // The projected duration of the whole file, not the time left.
  std::int32_t estimate = elapsed * 100 / static_cast<std::int32_t>(percent);
  // For example, 30 seconds at 25 per cent projects 120, shown as "2:00".
  FormatMinutesSeconds(text, estimate);
  ui->SetControlText(progress.window, ids::kEstimateText, text);
}

void PumpMessages(WindowRef window) {
  if (UiPlatform* ui = Ui()) ui->DrainEvents(window);
}

bool ContinueBeforeBlock(TransferProgress& progress, std::uint32_t done, std::uint32_t total) {
  UpdateProgress(progress, done, total);
  // Pumped before the flag is read, so a Cancel already queued stops this very block.
  PumpMessages(progress.window);
  return cancelRequested == 0;
}

bool ProgressWindowCommand(int id) {
  if ((id & 0xFFFF) == ids::kCancel) cancelRequested = 1;
  return true;
}

}  // namespace mpman
