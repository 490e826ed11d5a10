/*
 * Builds the progress line from a ProgressView by joining label, bar, percentage, times, extra
 * text and figures, then fitting the result to a width. Nothing is stored between calls and
 * nothing is printed here.
 */
#include "ui/console/progress_line.h"

#include <cstdlib>

namespace mpman::console {
namespace {

std::string Bar(const ProgressView& view) {
  int span = view.barHigh - view.barLow;
  int filled = 0;
  if (span > 0) {
    // For a range of 0 to 100 at 45 this is 45 * 20 / 100 = 9 cells. The clamp below matters
    // because a negative count would turn into a huge string size.
    long done = static_cast<long>(view.barPosition - view.barLow) * kBarCells / span;
    filled = static_cast<int>(done < 0 ? 0 : (done > kBarCells ? kBarCells : done));
  }
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kBarCells - filled), '.') + "]";
}

std::string Figures(const ProgressView& view) {
  std::string text;
  auto add = [&text](const char* name, const std::string& value) {
    if (value.empty()) return;
    text += "  ";
    text += name;
    text += ' ';
    text += value;
  };
  add("Avail.", view.avail);
  add("Used", view.used);
  add("Rem.", view.remain);
  add("Entries", view.entries);
  return text;
}

std::string Times(const ProgressView& view) {
  if (view.elapsed.empty() && view.estimate.empty()) return {};
  return "  " + (view.elapsed.empty() ? std::string("-") : view.elapsed) + " / " +
         (view.estimate.empty() ? std::string("-") : view.estimate);
}

}  // namespace

int ShownPercent(const ProgressView& view) {
  return std::atoi(view.percent.c_str());
}

std::string RenderProgressLine(const ProgressView& view, int width) {
  // Padding to five characters keeps the text after it in place: "45 %" gains one space, "100 %"
  // none.
  std::string percent = view.percent.empty() ? "  0 %" : view.percent;
  while (percent.size() < 5) percent.insert(percent.begin(), ' ');
  std::string middle = " " + Bar(view) + " " + percent + Times(view) + view.extra;
  std::string figures = Figures(view);
  std::string label = view.label;

  if (width <= 0) return label + middle + figures;
  auto limit = static_cast<std::size_t>(width - 1);
  constexpr std::size_t kShortestLabel = 12;
  if (label.size() + middle.size() + figures.size() > limit && label.size() > kShortestLabel) {
    // Compared before subtracting, as the sizes are unsigned and would wrap. At width 80, a middle
    // of 42 and figures of 48 exceed the limit of 79, so room becomes 12 and a longer label keeps
    // 9 characters plus the dots; the figures are then dropped.
    std::size_t room =
        limit > middle.size() + figures.size() ? limit - middle.size() - figures.size() : 0;
    if (room < kShortestLabel) room = kShortestLabel;
    if (room < label.size()) label = label.substr(0, room - 3) + "...";
  }
  if (label.size() + middle.size() + figures.size() > limit) figures.clear();
  std::string line = label + middle + figures;
  if (line.size() > limit) line.resize(limit);
  return line;
}

}  // namespace mpman::console
