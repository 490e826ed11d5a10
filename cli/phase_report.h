// The begin and done lines, in a log, of a phase that moves no bytes of its own (the recovery
// scan, the check's reading of the data blocks' records), as a transfer has them, and the run
// of such a phase under the console's progress.
#pragma once

#include <string>
#include <utility>

#include "cli/console_job.h"
#include "cli/session.h"
#include "cli/transfer_report.h"
#include "player/player_session.h"
#include "ui/console/console_ui.h"

namespace mpman::cli {

class PhaseReport final : public console::ItemReporter {
 public:
  explicit PhaseReport(std::string label) : label_(std::move(label)) {}
  std::string StartLine(int) override { return label_ + "..."; }
  std::string EndLine(int, double seconds) override {
    return label_ + ": done in " + MinutesAndSeconds(seconds);
  }
  std::string LiveText(int, int, double) override { return {}; }

 private:
  std::string label_;
};

// Runs run(job) as one item of the console named phase: its begin line and progress, and its
// done line when the job is done (not when it failed or was cancelled).
template <typename Run>
player::Result RunPhase(Session& session, ConsoleJob& progress, const std::string& phase,
                        Run&& run) {
  PhaseReport report(phase);
  session.ui().SetItems({phase}, &report);
  progress.Begin(phase);
  const player::Result result = run(progress.job());
  if (result.done()) session.ui().FinishItem();
  session.ui().SetItems({}, nullptr);
  return result;
}

}  // namespace mpman::cli
