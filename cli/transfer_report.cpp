#include "cli/transfer_report.h"

#include <fmt/format.h>

#include "host/byte_figures.h"
#include "host/contents_output.h"

namespace mpman::cli {
namespace {

// Below this, a rate says more about the clock than about the link.
constexpr double kShortestTime = 0.05;
// One block of the player: the least a file takes, and the least a rate is told for.
constexpr std::int64_t kSmallestRated = 8192;

std::string Rate(double bytes, double seconds) {
  return host::HumanBytes(static_cast<std::int64_t>(bytes / seconds)) + "/s";
}

}  // namespace

std::string MinutesAndSeconds(double seconds) {
  const auto whole = static_cast<long long>(seconds < 0 ? 0 : seconds);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

TransferReport::TransferReport(std::vector<Item> items) : items_(std::move(items)) {
  for (const Item& item : items_) total_ += item.bytes;
}

std::vector<std::string> TransferReport::Labels() const {
  std::vector<std::string> labels;
  for (const Item& item : items_) labels.push_back(item.label);
  return labels;
}

std::string TransferReport::StartLine(int index) {
  const Item& item = items_[static_cast<std::size_t>(index)];
  std::string count =
      items_.size() > 1 ? fmt::format("file {} of {}, ", index + 1, items_.size()) : std::string();
  return host::EscapeControls(item.label) + ": " + count + host::BytesFigure(item.bytes);
}

std::string TransferReport::EndLine(int index, double seconds) {
  const Item& item = items_[static_cast<std::size_t>(index)];
  std::string line = host::EscapeControls(item.label) + ": done, " + host::BytesFigure(item.bytes) +
                     " in " + MinutesAndSeconds(seconds);
  // A rate for every file of a block or more, however fast; none below, where it would only
  // measure the clock.
  if (item.bytes >= kSmallestRated && seconds > 0) {
    line += " (" + Rate(static_cast<double>(item.bytes), seconds) + ")";
  }
  return line;
}

std::string TransferReport::LiveText(int index, int percent, double runSeconds) {
  std::int64_t done = 0;
  for (int i = 0; i < index; ++i) done += items_[static_cast<std::size_t>(i)].bytes;
  done += items_[static_cast<std::size_t>(index)].bytes * percent / 100;
  std::string text;
  if (items_.size() > 1) text += fmt::format("  file {} of {}", index + 1, items_.size());
  if (runSeconds >= kShortestTime && done > 0) {
    text += "  " + Rate(static_cast<double>(done), runSeconds);
    // The time still ahead at the job's own pace so far, taken afresh at every redraw: a slow
    // start or a change of pace moves it, and it runs down as the job goes.
    if (items_.size() > 1) {
      const double left =
          static_cast<double>(total_ - done) * runSeconds / static_cast<double>(done);
      text += "  all ~" + MinutesAndSeconds(left + 0.5) + " left";
    }
  }
  return text;
}

}  // namespace mpman::cli
