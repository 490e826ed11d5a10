#include "entry/do_feed_mpman.h"

#include <memory>

#include "entry/call_context.h"
#include "entry/host_services.h"
#include "entry/modes.h"
#include "entry/settings.h"
#include "link/clock.h"

namespace mpman {
namespace {

constexpr std::int32_t kContentsMode = 1;
constexpr std::int32_t kInitializeMode = 2;

// The call's record, built afresh (all zero) at the start of every call. It is far too big
// for the host thread's stack, and no heap is wanted for it, so it lives in static storage;
// nothing of one call's record is seen by the next.
MPManDevice& FreshCallRecord() {
  static MPManDevice record;
  std::destroy_at(&record);
  return *std::construct_at(&record);
}

}  // namespace
}  // namespace mpman

extern "C" std::int32_t do_feed_mpman(void* hostWindow, std::uint32_t reserved, const void* records,
                                      std::int32_t mode) {
  using namespace mpman;
  (void)reserved;
  const HostServices& services = CurrentHostServices();
  // Every job shows what it does through the user interface; without one nothing can run.
  if (services.ui == nullptr) return 0;

  CallContext call{*services.ui,
                   static_cast<WindowRef>(hostWindow),
                   static_cast<const HostFileRecord*>(records),
                   FreshCallRecord(),
                   services.clock != nullptr ? services.clock : &SystemClock(),
                   services.ports,
                   {},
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
