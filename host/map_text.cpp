/*
 * Builds the map as lines of text: the title, the grid, then the legend of states and files.
 * MapColumns fits the grid to the terminal first, and CellOf supplies each character. With colour
 * on, Style turns a cell's role into an escape sequence; with colour off no escape is written, so
 * the text suits a pipe.
 */
#include "host/map_text.h"

#include <fmt/format.h>

#include "host/map_cells.h"

namespace mpman::host {
namespace {

constexpr int kMaxColumns = 64;
constexpr int kMinColumns = 8;
constexpr const char kReset[] = "\x1b[0m";

// Zero counts as one digit, so an empty map still has a valid label width.
int Digits(std::int32_t value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// The nearest colour of the terminal's 6 x 6 x 6 cube.
int CubeColour(const std::string& hex) {
  // Scales a channel from 0 to 255 onto the steps 0 to 5, reading two hex digits after the '#'.
  // #2d9bd2 gives levels 1, 3 and 4, so colour 16 + 36 + 18 + 4 = 74.
  auto level = [&](int at) {
    int value = std::stoi(hex.substr(static_cast<std::size_t>(at), 2), nullptr, 16);
    return (value * 5 + 127) / 255;
  };
  return 16 + 36 * level(1) + 6 * level(3) + level(5);
}

std::string Style(const Cell& cell) {
  switch (cell.role) {
    case Cell::kFile:
      return fmt::format("\x1b[1;38;5;{}m", CubeColour(FileColour(cell.position)));
    case Cell::kFree:
      return "\x1b[90m";
    case Cell::kDirectory:
      return "\x1b[34m";
    case Cell::kBad:
      return "\x1b[1;31m";
    case Cell::kOrphaned:
      return "\x1b[1;33m";
    case Cell::kFlagged:
      break;
  }
  return "\x1b[1;97;41m";
}

}  // namespace

// With 8192 blocks the label takes 4 digits and a space: width 80 holds 64 columns, width 60 only
// 32. Below 8 columns it stops, even if the line is then too wide.
int MapColumns(std::int32_t totalBlocks, int width) {
  const int label = Digits(totalBlocks > 0 ? totalBlocks - 1 : 0) + 1;
  int columns = kMaxColumns;
  while (columns > kMinColumns && label + columns > width) columns /= 2;
  return columns;
}

std::string MapText(const player::MemoryMap& map, const player::DirectoryTable& directory,
                    std::int32_t blockSize, int width, bool colour) {
  const int columns = MapColumns(map.totalBlocks, width);
  const int digits = Digits(map.totalBlocks > 0 ? map.totalBlocks - 1 : 0);
  std::string out = MapTitle(map, directory, blockSize) + "\n";
  for (int start = 0; start < map.totalBlocks; start += columns) {
    out += fmt::format("{:>{}} ", start, digits);
    std::string shown;
    for (int b = start; b < start + columns && b < map.totalBlocks; ++b) {
      const Cell cell = CellOf(map, b);
      if (colour) {
        std::string style = Style(cell);
        if (style != shown) {
          // Written only where the style changes, which keeps the output short. The reset comes
          // first because bold or a background from the previous style would otherwise carry over.
          out += kReset + style;
          shown = style;
        }
      }
      out += cell.glyph;
    }
    // Ends the colour before the newline; shown starts empty on the next line, so the style is set
    // again there.
    if (colour) out += kReset;
    out += '\n';
  }
  auto key = [&](char glyph, const std::string& style, const std::string& meaning) {
    out += "  ";
    out += colour ? style + glyph + kReset : std::string(1, glyph);
    out += "  " + meaning + "\n";
  };
  for (const LegendItem& item : StateLegend(map)) {
    key(item.glyph, Style({item.glyph, item.role, -1}), item.meaning);
  }
  const int entries =
      directory.entryCount < player::kMaxEntries ? directory.entryCount : player::kMaxEntries;
  for (int e = 0; e < entries; ++e) {
    key(RowGlyph(e), Style({RowGlyph(e), Cell::kFile, e}), FileLegend(map, directory, e));
  }
  return out;
}

}  // namespace mpman::host
