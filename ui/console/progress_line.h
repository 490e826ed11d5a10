// The progress window drawn as one line of text: what the window's controls show, in the
// order a reader wants them.
//
//   song.mp3 [#########...........]  45 %  0:12 / 0:27  Avail. 32 MB  Used 9 MB  Rem. 23 MB Entries
//   3
//
// Pure text work, so that the terminal user interface only decides when to draw.
#pragma once

#include <string>

namespace mpman::console {

// The texts of the progress window's controls, as the core last set them, and its bar.
struct ProgressView {
  std::string label;     // 1199, the item being moved
  std::string percent;   // 1060, "45 %"
  std::string elapsed;   // 1165
  std::string estimate;  // 1166, the projected total time
  std::string avail;     // 1000
  std::string used;      // 1001
  std::string remain;    // 1002
  std::string entries;   // 1003
  std::string extra;     // the host's own: rate, "file 2 of 3", an estimate for all
  int barLow = 0;
  int barHigh = 100;
  int barPosition = 0;
};

inline constexpr int kBarCells = 20;

// What a line keeps from one drawing to the next of one item, so that its layout does not
// change while the item moves (a rate that appears or times that grow would otherwise drop
// the figures or shorten the name half-way): the room held for the changing middle (bar,
// percent, times and the host's text), the label's length and whether the figures show.
// Decided at the item's first drawing, for the widest that middle is expected to become.
struct LineLayout {
  std::string label;          // the item it was decided for
  int width = 0;              // and the terminal's width then
  std::size_t middle = 0;     // the middle's room, kept by padding
  std::size_t labelRoom = 0;  // the label's room
  bool figures = true;
};

// How much wider than at its first drawing the middle may become within one item: a rate
// ("  123.4 kB/s"), an estimate for all ("  all ~2:41:07 left"), times past an hour.
inline constexpr std::size_t kMiddleGrowth = 40;

// The whole line, without a line end. width > 0 limits it to width - 1 characters (so that a
// terminal does not wrap): the label is shortened first, then the memory figures are
// dropped, then the line is cut. width 0 means no limit. With layout, the choices made at an
// item's first drawing hold for the rest of it.
std::string RenderProgressLine(const ProgressView& view, int width, LineLayout* layout = nullptr);

// The whole percentage the view shows (its "45 %" text), 0 when it shows none.
int ShownPercent(const ProgressView& view);

}  // namespace mpman::console
