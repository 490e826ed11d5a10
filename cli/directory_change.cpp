#include "cli/directory_change.h"

#include <memory>

#include "cli/failure_text.h"
#include "device/mpman_device.h"
#include "entry/process_state.h"
#include "ui/console/console_ui.h"
#include "ui/resource_ids.h"

namespace mpman::cli {
namespace {
constexpr int kContentsMode = 1;
}

int ChangeStoredDirectory(Session& session, const DirectoryChange& change,
                          const std::function<std::string()>& done) {
  bool written = false;
  bool refused = false;
  session.ui().SetContentsScript([&](console::ContentsSession& dialog) {
    if (currentDevice == nullptr) return;
    MPManDevice& device = *currentDevice;
    // The directory part as read, to put back when the new one cannot be written.
    auto before = std::make_unique<DeviceDirectory>(device.GetDirectory());
    std::string problem;
    if (!change(dialog, device, &problem)) {
      static_cast<DeviceDirectory&>(device) = *before;
      session.Tell(problem + "; nothing was changed");
      refused = true;
      return;
    }
    if (device.TxDirectory()) {
      written = true;
      return;
    }
    const std::string reason = ExplainReason(device.GetErrorText());
    static_cast<DeviceDirectory&>(device) = *before;
    if (device.TxDirectory()) {
      session.Tell("cannot write the player's directory: " + reason +
                   "; the old one was written back, the player is as it was");
    } else {
      session.Tell("cannot write the player's directory: " + reason +
                   "; writing the old one back failed too (" +
                   ExplainReason(device.GetErrorText()) +
                   "), so check what the player holds with mpman ls");
    }
    session.MarkFailed();
  });
  const int status = session.ExitStatus(session.Feed(kContentsMode, nullptr));
  session.ui().SetContentsScript({});
  if (refused || !written) return kExitFailed;
  if (status == kExitOk) session.Summary(done());
  return status;
}

}  // namespace mpman::cli
