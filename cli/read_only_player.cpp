#include "cli/read_only_player.h"

#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "cli/failure_text.h"
#include "entry/host_services.h"
#include "entry/prepare_device.h"
#include "entry/settings.h"
#include "ui/console/interrupt.h"
#include "ui/messages.h"
#include "ui/resource_ids.h"

namespace mpman::cli {

ReadOnlyPlayer::ReadOnlyPlayer(Session& session)
    : session_(session), record_(std::make_unique<MPManDevice>()) {
  Clock& clock = session.clock();
  progress_ = std::make_unique<WindowProgress>(session.ui(), clock);
  call_ = std::make_unique<CallContext>(CallContext{session.ui(),
                                                    session.ui().host(),
                                                    nullptr,
                                                    *record_,
                                                    &clock,
                                                    progress_.get(),
                                                    session.ports(),
                                                    {},
                                                    nullptr});
  ReadCallSettings(&session.settings(), call_->portDevice, sizeof call_->portDevice);
}

ReadOnlyPlayer::~ReadOnlyPlayer() {
  record_->Release();
}

bool ReadOnlyPlayer::Open() {
  const char* failure = nullptr;
  if (!PrepareDevice(*call_, &failure)) {
    FailureContext context;
    context.port = session_.options().port;
    session_.Tell(ExplainFailure(failure, context));
    return false;
  }
  return true;
}

bool ReadOnlyPlayer::ReadDirectory(std::string* problem) {
  if (record_->RxDirectory()) return true;
  // A failed sector read stores no text of its own; the code alone tells the rest.
  if (record_->GetErrorCode() != 0 && record_->GetErrorText()[0] != '\0') {
    *problem = ExplainReason(record_->GetErrorText());
  } else {
    *problem = ExplainCode(record_->GetErrorCode());
  }
  return false;
}

RecoveryWindow::RecoveryWindow(Session& session) : session_(session) {
  if (!console::InstallInterruptHandler()) {
    session.Tell(std::string("cannot catch Ctrl-C: ") + std::strerror(errno));
  }
  cancelRequested = 0;
  window_ = session.ui().CreateProgressWindow(session.ui().host());
}

RecoveryWindow::~RecoveryWindow() {
  if (window_ != nullptr) session_.ui().DestroyWindow(window_);
}

void RecoveryWindow::Begin(const std::string& label) {
  if (window_ == nullptr) return;
  UiPlatform& ui = session_.ui();
  WindowRef bar = ui.GetControl(window_, ids::kProgressBar);
  ui.SetBarRange(bar, 0, 100);
  ui.SetBarStep(bar, 1);
  ui.SetControlText(window_, ids::kItemLabel, label.c_str());
}

}  // namespace mpman::cli
