// The host's words on the progress of files of known size: a line when a file begins and
// when it is done (bytes, time, rate), and, on the live line, the rate over the job so far,
// "file n of m" and the time left for all of them at that rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/console/console_ui.h"

namespace mpman::cli {

class TransferReport final : public console::ItemReporter {
 public:
  struct Item {
    std::string label;  // as the progress window shows it
    std::int64_t bytes = 0;
  };
  explicit TransferReport(std::vector<Item> items);

  std::vector<std::string> Labels() const;

  std::string StartLine(int index) override;
  std::string EndLine(int index, double seconds) override;
  std::string LiveText(int index, int percent, double runSeconds) override;

 private:
  std::vector<Item> items_;
  std::int64_t total_ = 0;
};

// "1:05" for 65 seconds.
std::string MinutesAndSeconds(double seconds);

}  // namespace mpman::cli
