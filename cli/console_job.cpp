#include "cli/console_job.h"

#include <cerrno>
#include <cstring>

#include "ui/console/interrupt.h"
#include "ui/resource_ids.h"

namespace mpman::cli {

ConsoleJob::Seam::Seam(Session& session, const player::CancelToken& cancel)
    : display_(session.ui(), session.clock()), cancel_(cancel) {}

ConsoleJob::ConsoleJob(Session& session)
    : session_(session), seam_(session, cancel_), sink_(seam_, nullptr) {
  if (!console::InstallInterruptHandler()) {
    session.Tell(std::string("cannot catch Ctrl-C: ") + std::strerror(errno));
  }
  session.ui().SetCancelToken(&cancel_);
  window_ = session.ui().CreateProgressWindow(session.ui().host());
  sink_ = WindowSink(seam_, window_);
  job_ = sink_.job();
}

ConsoleJob::~ConsoleJob() {
  Close();
  session_.ui().SetCancelToken(nullptr);
}

void ConsoleJob::Close() {
  if (window_ == nullptr) return;
  session_.ui().DestroyWindow(window_);
  window_ = nullptr;
}

void ConsoleJob::Begin(const std::string& label) {
  if (window_ == nullptr) return;
  UiPlatform& ui = session_.ui();
  WindowRef bar = ui.GetControl(window_, ids::kProgressBar);
  ui.SetBarRange(bar, 0, 100);
  ui.SetBarStep(bar, 1);
  ui.SetControlText(window_, ids::kItemLabel, label.c_str());
}

void ConsoleJob::ShowFigures(std::int64_t availMb, std::int64_t usedMb, std::int64_t remainMb,
                             std::int64_t entries) {
  if (window_ == nullptr) return;
  UiPlatform& ui = session_.ui();
  const struct {
    int id;
    std::string text;
  } figures[] = {{ids::kAvailMem, std::to_string(availMb) + " MB"},
                 {ids::kUsedMem, std::to_string(usedMb) + " MB"},
                 {ids::kRemMem, std::to_string(remainMb) + " MB"},
                 {ids::kEntries, std::to_string(entries)}};
  for (const auto& figure : figures) ui.SetControlText(window_, figure.id, figure.text.c_str());
}

}  // namespace mpman::cli
