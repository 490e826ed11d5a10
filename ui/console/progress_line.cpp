/*
 * Builds the text of one progress line from a view's strings and bar numbers, without drawing it.
 * RenderProgressLine joins the label, the middle (bar, percent, times, extra text) and the memory
 * figures, then fits them to the width. A caller that passes the same LineLayout again carries the
 * first drawing's choices into later ones; without one, each call decides afresh.
 */
#include "ui/console/progress_line.h"

#include <algorithm>
#include <cstdlib>

namespace mpman::console {
namespace {

std::string Bar(const ProgressView& view) {
  int span = view.barHigh - view.barLow;
  int filled = 0;
  if (span > 0) {
    // Multiplied before dividing to keep the fraction: position 45 in 0 to 100 gives 45 * 20 / 100
    // = 9 cells. The quotient truncates, so 99 fills only 19.
    long done = static_cast<long>(view.barPosition - view.barLow) * kBarCells / span;
    // Clamped because a negative count would become a huge string length at the cast below.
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
  // atoi skips padding blanks and stops after the digits.
  return std::atoi(view.percent.c_str());
}

std::string RenderProgressLine(const ProgressView& view, int width, LineLayout* layout) {
  std::string percent = view.percent.empty() ? "  0 %" : view.percent;
  while (percent.size() < 5) percent.insert(percent.begin(), ' ');
  std::string middle = " " + Bar(view) + " " + percent + Times(view) + view.extra;
  std::string figures = Figures(view);
  std::string label = view.label;

  if (width <= 0) return label + middle + figures;
  auto limit = static_cast<std::size_t>(width - 1);
  constexpr std::size_t kShortestLabel = 12;
  const bool decided = layout != nullptr && layout->label == view.label && layout->width == width;
  // The middle as wide as it may become, so that the label and the figures are placed once.
  const std::size_t middleRoom = layout == nullptr ? middle.size()
                                 : decided         ? std::max(layout->middle, middle.size())
                                                   : middle.size() + kMiddleGrowth;
  std::size_t labelRoom = label.size();
  bool showFigures = true;
  if (decided) {
    labelRoom = layout->labelRoom;
    showFigures = layout->figures;
  } else {
    if (label.size() + middleRoom + figures.size() > limit && label.size() > kShortestLabel) {
      // Compared first because the unsigned difference would wrap. Width 120, a middle room of 69
      // and 30 characters of figures leave 119 - 69 - 30 = 20 for the label.
      std::size_t room =
          limit > middleRoom + figures.size() ? limit - middleRoom - figures.size() : 0;
      if (room < kShortestLabel) room = kShortestLabel;
      if (room < label.size()) labelRoom = room;
    }
    if (std::min(labelRoom, label.size()) + middleRoom + figures.size() > limit) {
      showFigures = false;
    }
  }
  // A shortened room is at least kShortestLabel, so taking 3 off for the dots cannot wrap; a room
  // of 20 keeps 17 characters.
  if (labelRoom < label.size()) label = label.substr(0, labelRoom - 3) + "...";
  if (layout != nullptr) {
    *layout = LineLayout{view.label, width, middleRoom, labelRoom, showFigures};
    // The figures keep their place: the middle padded to its room.
    if (showFigures && !figures.empty() && middle.size() < middleRoom) {
      middle.resize(middleRoom, ' ');
    }
  }
  std::string line = label + middle + (showFigures ? figures : std::string());
  if (line.size() > limit) line.resize(limit);
  // No blanks at the end of a line cut short or without figures.
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace mpman::console
