// The progress window as one line of text.
#include "ui/console/progress_line.h"

#include <gtest/gtest.h>

namespace mpman::console {
namespace {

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

TEST(ProgressLine, ShowsEveryControlInReadingOrder) {
  // Width 0 sets no limit. Position 45 of 100 fills 9 of the 20 cells.
  EXPECT_EQ(RenderProgressLine(Upload(), 0),
            "track01.mp3 [#########...........]  45 %  0:12 / 0:26  Avail. 31 MB  Used 9 MB  "
            "Rem. 22 MB  Entries 3");
}

TEST(ProgressLine, FormatWithoutLabelOrFigures) {
  ProgressView view;
  view.percent = "98 %";
  view.elapsed = "0:39";
  view.estimate = "0:40";
  view.barPosition = 98;
  // The empty label still leaves its space before the bar, and empty figures lose their captions
  // too. Cells round down: 98 gives 19.6, so 19.
  EXPECT_EQ(RenderProgressLine(view, 0), " [###################.]  98 %  0:39 / 0:40");
}

TEST(ProgressLine, BarFollowsTheRangeAndStaysInside) {
  struct Case {
    int low, high, position;
    int cells;
  };
  // On 0..100 a cell stands for 5, so 4 fills none and 5 fills one. Positions outside the range
  // stop at its ends, and the empty range 0..0 must give an empty bar, not a division by zero.
  const Case kCases[] = {{0, 100, 0, 0},    {0, 100, 4, 0},  {0, 100, 5, 1}, {0, 100, 100, 20},
                         {0, 100, 150, 20}, {0, 100, -3, 0}, {0, 10, 5, 10}, {0, 0, 0, 0}};
  for (const Case& c : kCases) {
    ProgressView view;
    view.barLow = c.low;
    view.barHigh = c.high;
    view.barPosition = c.position;
    std::string line = RenderProgressLine(view, 0);
    // The label is empty, so the first bracket is the bar's; the 2 takes in both brackets.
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

  std::string medium = RenderProgressLine(view, 110);
  // A limited line stays one column short of the width: 109 for 110.
  EXPECT_LE(medium.size(), 109u);
  EXPECT_NE(medium.find("... ["), std::string::npos) << medium;
  EXPECT_NE(medium.find("Entries 3"), std::string::npos) << medium;

  std::string narrow = RenderProgressLine(view, 60);
  EXPECT_LE(narrow.size(), 59u);
  EXPECT_EQ(narrow.find("Avail."), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("45 %"), std::string::npos) << narrow;

  // Too narrow even without the figures, so the line is cut to exactly 19.
  EXPECT_EQ(RenderProgressLine(view, 20).size(), 19u);
}

}  // namespace
}  // namespace mpman::console
