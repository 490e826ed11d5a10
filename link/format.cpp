// The media format: the player formats its own memory on command, and the PC waits up to 40
// seconds of calendar time for the completion status, showing time-based progress in the
// progress window and honouring Cancel. Nothing is stored in the error state.
#include <cstdio>

#include "device/mpman_device.h"
#include "entry/host_services.h"
#include "link/clock.h"
#include "link/protocol.h"
#include "ui/progress.h"
#include "ui/resource_ids.h"
#include "ui/ui_platform.h"

namespace mpman {

namespace {

constexpr std::int64_t kFormatSeconds = 40;
constexpr int kTextBytes = 260;

// The remaining percentage drives the window; the texts show what is done.
struct FormatProgress {
  WindowRef window;
  WindowRef bar;
  std::int64_t start;
  std::uint16_t lastRemaining;
};

void RefreshFormat(FormatProgress& progress, std::uint16_t remaining, std::int64_t now) {
  UiPlatform* ui = CurrentHostServices().ui;
  const int delta = static_cast<int>(progress.lastRemaining) - static_cast<int>(remaining);
  progress.lastRemaining = remaining;
  if (ui == nullptr) return;
  // The first refresh moves a fresh bar by about -100, which leaves it at 0.
  ui->MoveBar(progress.bar, delta);

  const unsigned done = 100u - remaining;
  char text[kTextBytes];
  std::snprintf(text, sizeof text, "%u %%", done);
  ui->SetControlText(progress.window, ids::kPercentText, text);

  const auto elapsed = static_cast<std::int32_t>(now - progress.start);
  FormatMinutesSeconds(text, elapsed);
  ui->SetControlText(progress.window, ids::kTimeText, text);

  if (done != 0) {
    const std::int32_t estimate = elapsed * 100 / static_cast<std::int32_t>(done);
    FormatMinutesSeconds(text, estimate);
    ui->SetControlText(progress.window, ids::kEstimateText, text);
  }
}

}  // namespace

int MPManDevice::FormatMedia(WindowRef window) {
  SendCommandByte(wire::kCmdStart);
  SendCommandByte(largeGeometry == 0 ? wire::kOpFormat : wire::kOpFormatLarge);
  SendCommandByte(wire::kCmdEnd);
  OutControl(wire::kCtlPhase);
  OutData(wire::kFormatGo);
  if (!WaitStatus(wire::kStatusFormatAck)) return 0;
  OutControl(wire::kCtlSelect);
  OutData(wire::kCmdStart);
  OutControl(wire::kCtlIdle);
  // Only the first run of a command byte's settle reads.
  for (int i = 0; i < wire::kSettleReads; ++i) (void)InStatus();

  // The calendar clock of the device, as for every wait of the link.
  Clock& calendar = clock != nullptr                         ? *clock
                    : CurrentHostServices().clock != nullptr ? *CurrentHostServices().clock
                                                             : SystemClock();
  UiPlatform* ui = CurrentHostServices().ui;
  FormatProgress progress{window, nullptr, calendar.CalendarSeconds(), 0};
  progress.bar = ui != nullptr ? ui->GetControl(window, ids::kProgressBar) : nullptr;
  const std::int64_t deadline = calendar.CalendarSeconds() + kFormatSeconds;

  for (;;) {
    if (calendar.CalendarSeconds() >= deadline) return 0;
    std::int64_t secondsLeft = deadline - calendar.CalendarSeconds();
    if (secondsLeft < 0) secondsLeft = 0;
    const auto remaining = static_cast<std::uint16_t>(secondsLeft * 100 / kFormatSeconds);
    if (remaining != progress.lastRemaining && remaining != 0) {
      RefreshFormat(progress, remaining, calendar.CalendarSeconds());
    }
    PumpMessages(window);
    if (cancelRequested != 0) return 0;
    if ((InStatus() & wire::kStatusMask) == wire::kStatusDone) return 1;
  }
}

int MPManDevice::Initialize(WindowRef window) {
  if (!FormatMedia(window)) return 0;
  if (!RxDirectory()) return 0;
  return 1;
}

}  // namespace mpman
