// The media format: the player formats its own memory on command, and the PC waits up to 40
// seconds of calendar time for the completion status, telling the record's progress how much
// of the wait is left and stopping when it cancels. Nothing is stored in the error state.
#include "base/clock.h"
#include "device/mpman_device.h"
#include "link/link_operations.h"
#include "link/protocol.h"

namespace mpman {

namespace {

constexpr std::int64_t kFormatSeconds = 40;

}  // namespace

int FormatMedia(MPManDevice& device, WindowRef window) {
  device.onPlayer.Forget();  // whatever the format leaves, the directory blocks are no longer known
  SendCommandByte(device.link, wire::kCmdStart);
  SendCommandByte(device.link, device.largeGeometry == 0 ? wire::kOpFormat : wire::kOpFormatLarge);
  SendCommandByte(device.link, wire::kCmdEnd);
  OutControl(device.link, wire::kCtlPhase);
  OutData(device.link, wire::kFormatGo);
  if (!WaitStatus(device.link, wire::kStatusFormatAck)) return 0;
  OutControl(device.link, wire::kCtlSelect);
  OutData(device.link, wire::kCmdStart);
  OutControl(device.link, wire::kCtlIdle);
  // Only the first run of a command byte's settle reads.
  for (int i = 0; i < wire::kSettleReads; ++i) (void)InStatus(device.link);

  // The calendar clock of the device, as for every wait of the link.
  Clock& calendar = *device.link.clock;
  const std::int64_t start = calendar.CalendarSeconds();
  device.progress->BeginFormat(window);
  const std::int64_t deadline = calendar.CalendarSeconds() + kFormatSeconds;

  // The remaining percentage last shown; the window is redrawn only when it changes.
  std::uint16_t lastRemaining = 0;
  for (;;) {
    if (calendar.CalendarSeconds() >= deadline) return 0;
    std::int64_t secondsLeft = deadline - calendar.CalendarSeconds();
    if (secondsLeft < 0) secondsLeft = 0;
    const auto remaining = static_cast<std::uint16_t>(secondsLeft * 100 / kFormatSeconds);
    if (remaining != lastRemaining && remaining != 0) {
      lastRemaining = remaining;
      device.progress->ShowFormat(remaining,
                                  static_cast<std::int32_t>(calendar.CalendarSeconds() - start));
    }
    if (!device.progress->Continue()) return 0;
    if ((InStatus(device.link) & wire::kStatusMask) == wire::kStatusDone) return 1;
  }
}

// The record's members, as device/mpman_device.h declares them.
int MPManDevice::FormatMedia(WindowRef window) {
  return mpman::FormatMedia(*this, window);
}

}  // namespace mpman
