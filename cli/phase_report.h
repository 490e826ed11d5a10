// The begin and done lines, in a log, of a phase that moves no bytes of its own (the recovery
// scan, the check's reading of the data blocks' records), as a transfer has them.
#pragma once

#include <string>
#include <utility>

#include "cli/transfer_report.h"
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

}  // namespace mpman::cli
