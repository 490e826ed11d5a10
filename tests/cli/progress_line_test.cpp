// The progress window as one line of text.
#include "ui/console/progress_line.h"

#include <gtest/gtest.h>

namespace mpman::console {
namespace {

// The bar's range is left at its defaults, which the expected line takes as 0 to 100: position 45
// fills 45 * 20 / 100 = 9 of the 20 cells.
ProgressView Upload() {
  ProgressView view;
  view.label = "track01.mp3";
  view.percent = "45 %";
  view.elapsed = "0:12";
  view.estimate = "0:26";
  view.avail = "31 MB";
  view.used = "9 MB";
  view.remain = "22 MB";
  view.entries = "3";
  view.barPosition = 45;
  return view;
}

// Width 0 sets no limit, so nothing is shortened or dropped.
TEST(ProgressLine, ShowsEveryControlInReadingOrder) {
  EXPECT_EQ(RenderProgressLine(Upload(), 0),
            "track01.mp3 [#########...........]  45 %  0:12 / 0:26  Avail. 31 MB  Used 9 MB  "
            "Rem. 22 MB  Entries 3");
}

// Empty figures take their captions with them, while the space between label and bar stays at the
// front. The bar rounds down: 98 * 20 / 100 is 19.6, shown as 19 cells.
TEST(ProgressLine, FormatWithoutLabelOrFigures) {
  ProgressView view;
  view.percent = "98 %";
  view.elapsed = "0:39";
  view.estimate = "0:40";
  view.barPosition = 98;
  EXPECT_EQ(RenderProgressLine(view, 0), " [###################.]  98 %  0:39 / 0:40");
}

TEST(ProgressLine, BarFollowsTheRangeAndStaysInside) {
  struct Case {
    int low, high, position;
    int cells;
  };
  // A cell fills only once it is fully reached: position 4 gives 0.8 and no cell, 5 gives the
  // first. Positions outside the range are held to 0 or 20 cells, and the range 0..0 must give an
  // empty bar, not a division by zero.
  const Case kCases[] = {{0, 100, 0, 0},    {0, 100, 4, 0},  {0, 100, 5, 1}, {0, 100, 100, 20},
                         {0, 100, 150, 20}, {0, 100, -3, 0}, {0, 10, 5, 10}, {0, 0, 0, 0}};
  for (const Case& c : kCases) {
    ProgressView view;
    view.barLow = c.low;
    view.barHigh = c.high;
    view.barPosition = c.position;
    std::string line = RenderProgressLine(view, 0);
    std::string bar = line.substr(line.find('['), kBarCells + 2);
    EXPECT_EQ(bar, "[" + std::string(c.cells, '#') + std::string(kBarCells - c.cells, '.') + "]")
        << c.low << ".." << c.high << " at " << c.position;
  }
}

TEST(ProgressLine, NarrowTerminalShortensTheLabelThenDropsTheFigures) {
  ProgressView view = Upload();
  view.label = "a rather long file name from a music collection.mp3";

  std::string wide = RenderProgressLine(view, 200);
  EXPECT_EQ(wide.find(view.label), 0u);

  // The line may take width - 1 columns, here 109. The label gives way first, ending in "..."
  // before the bar.
  std::string medium = RenderProgressLine(view, 110);
  EXPECT_LE(medium.size(), 109u);
  EXPECT_NE(medium.find("... ["), std::string::npos) << medium;
  EXPECT_NE(medium.find("Entries 3"), std::string::npos) << medium;

  std::string narrow = RenderProgressLine(view, 60);
  EXPECT_LE(narrow.size(), 59u);
  EXPECT_EQ(narrow.find("Avail."), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("45 %"), std::string::npos) << narrow;

  // The bar with its brackets alone needs 22 columns, so here the line is simply cut at 19.
  EXPECT_EQ(RenderProgressLine(view, 20).size(), 19u);
}

// One item drawn from its start to its end at a given width: the rate that appears and the
// times that grow change neither the label's length nor whether, and where, the figures are
// shown; the line stays within the width.
TEST(ProgressLine, ALayoutHoldsForTheWholeItem) {
  struct Case {
    int width;
    const char* label;
  };
  const Case kCases[] = {{120, "a rather long file name from a music collection.mp3"},
                         {200, "track01.mp3"},
                         {80, "track01.mp3"},
                         {60, "a rather long file name from a music collection.mp3"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.width);
    // Both draws share this layout, so the second must keep to what the first settled although its
    // times grow from 4 to 7 characters.
    LineLayout layout;
    ProgressView start = Upload();
    start.label = c.label;
    start.percent = "1 %";
    start.elapsed = "0:01";
    start.estimate = "9:58";
    start.barPosition = 1;
    start.extra = "  file 1 of 12";
    ProgressView late = start;
    late.percent = "76 %";
    late.elapsed = "1:00:05";
    late.estimate = "1:20:00";
    late.barPosition = 76;
    late.extra = "  file 1 of 12  123.4 kB/s  all ~2:41:07 left";
    const std::string first = RenderProgressLine(start, c.width, &layout);
    const std::string later = RenderProgressLine(late, c.width, &layout);
    EXPECT_LE(first.size(), static_cast<std::size_t>(c.width - 1)) << first;
    EXPECT_LE(later.size(), static_cast<std::size_t>(c.width - 1)) << later;
    EXPECT_EQ(first.substr(0, first.find(" [")), later.substr(0, later.find(" ["))) << later;
    // Both searches give npos when the figures are dropped, so one comparison covers whether and
    // where.
    EXPECT_EQ(first.find("Avail."), later.find("Avail.")) << first << "\n" << later;
    EXPECT_NE(later.find("76 %"), std::string::npos) << later;
  }
  // Where there is room for everything, everything shows; a new item is laid out afresh.
  LineLayout layout;
  ProgressView view = Upload();
  EXPECT_NE(RenderProgressLine(view, 200, &layout).find("Entries 3"), std::string::npos);
  // The layout was made for an 11-character label; the changed label has to start a new one, or
  // this name could be shortened.
  view.label = "a rather long file name from a music collection.mp3";
  EXPECT_EQ(RenderProgressLine(view, 200, &layout).find(view.label), 0u);
}

}  // namespace
}  // namespace mpman::console
