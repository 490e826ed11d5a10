#include "entry/do_feed_mpman.h"

#include <memory>

#include "base/clock.h"
#include "entry/call_context.h"
#include "entry/host_services.h"
#include "entry/modes.h"
#include "entry/settings.h"
#include "ui/progress_window.h"

namespace mpman {
namespace {

constexpr std::int32_t kContentsMode = 1;
constexpr std::int32_t kInitializeMode = 2;

}  // namespace
}  // namespace mpman

extern "C" std::int32_t do_feed_mpman(void* hostWindow, std::uint32_t reserved, const void* records,
                                      std::int32_t mode) {
  using namespace mpman;
  (void)reserved;
  // The only read of the installed services: from here on the call context hands them down.
  // A copy, so that a nested call that installs others leaves this call's services alone.
  const HostServices services = CurrentHostServices();
  // Every job shows what it does through the user interface; without one nothing can run.
  if (services.ui == nullptr) return 0;

  // The call's own record, all zero, gone when the call returns. It is never static: a call
  // made by a host command handled during another call's message draining must not reset
  // the record (and the port) that the running call still works with.
  MPManDevice record{};
  // The clock is chosen here, once, for the link, the progress texts and the format alike.
  Clock& clock = services.clock != nullptr ? *services.clock : SystemClock();
  WindowProgress progress(*services.ui, clock);
  CallContext call{*services.ui,
                   static_cast<WindowRef>(hostWindow),
                   static_cast<const HostFileRecord*>(records),
                   record,
                   &clock,
                   &progress,
                   services.ports,
                   {},
                   nullptr,
                   nullptr};
  ReadCallSettings(services.settings, call.portDevice, sizeof call.portDevice);

  switch (mode) {
    case kContentsMode:
      return RunContentsMode(call);
    case kInitializeMode:
      return RunInitializeMode(call);
    default:
      return RunUploadMode(call);
  }
}
