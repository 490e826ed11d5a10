// The media format: the player formats its own memory on command, and the PC waits up to 40
// seconds of calendar time for the completion status, telling the progress how much
// of the wait is left and stopping when it cancels. The record stores nothing of its failures.
#include "base/clock.h"
#include "link/link_operations.h"
#include "link/protocol.h"

namespace mpman {

namespace {

constexpr std::int64_t kFormatSeconds = 40;

}  // namespace

LinkStatus FormatMedia(PortLink& link, Progress& progress, WindowRef window) {
  const auto first = static_cast<unsigned>(link.blockOffset);
  SendCommandByte(link, wire::kCmdStart);
  SendCommandByte(link, link.largeGeometry == 0 ? wire::kOpFormat : wire::kOpFormatLarge);
  SendCommandByte(link, wire::kCmdEnd);
  OutControl(link, wire::kCtlPhase);
  OutData(link, wire::kFormatGo);
  if (!WaitStatus(link, wire::kStatusFormatAck))
    return LinkFailed(LinkFailure::kFormatRefused, first);
  OutControl(link, wire::kCtlSelect);
  OutData(link, wire::kCmdStart);
  OutControl(link, wire::kCtlIdle);
  // Only the first run of a command byte's settle reads.
  for (int i = 0; i < wire::kSettleReads; ++i) (void)InStatus(link);

  // The calendar clock of the link, as for every wait.
  Clock& calendar = *link.clock;
  const std::int64_t start = calendar.CalendarSeconds();
  progress.BeginFormat(window);
  const std::int64_t deadline = calendar.CalendarSeconds() + kFormatSeconds;

  // The remaining percentage last shown; the window is redrawn only when it changes.
  std::uint16_t lastRemaining = 0;
  for (;;) {
    if (calendar.CalendarSeconds() >= deadline) {
      return LinkFailed(LinkFailure::kFormatTimedOut, first);
    }
    std::int64_t secondsLeft = deadline - calendar.CalendarSeconds();
    if (secondsLeft < 0) secondsLeft = 0;
    const auto remaining = static_cast<std::uint16_t>(secondsLeft * 100 / kFormatSeconds);
    if (remaining != lastRemaining && remaining != 0) {
      lastRemaining = remaining;
      progress.ShowFormat(remaining, static_cast<std::int32_t>(calendar.CalendarSeconds() - start));
    }
    if (!progress.Continue()) return LinkFailed(LinkFailure::kFormatCancelled, first);
    if ((InStatus(link) & wire::kStatusMask) == wire::kStatusDone) return kLinkOk;
  }
}

}  // namespace mpman
