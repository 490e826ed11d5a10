/*
 * Draws the block map as one SVG string, from top to bottom: title, line numbers, grid, legend.
 * MapSvg works out the layout first, because width and height stand in the opening tag before the
 * content is known. Each block goes through CellOf to Square, and the legend reuses Square so that
 * its samples match the grid. Text from names and labels passes through XmlText before it enters
 * the markup.
 */
#include "host/map_svg.h"

#include <fmt/format.h>

#include "host/map_cells.h"
#include "host/utf8_sequence.h"

namespace mpman::host {
namespace {

constexpr int kColumns = 64;
constexpr int kCell = 14;
// One pixel wider than the square, which leaves a thin white line between neighbours.
constexpr int kPitch = kCell + 1;
constexpr int kMargin = 16;
constexpr int kLabelWidth = 40;
constexpr int kTitleHeight = 40;
constexpr int kLegendLine = 18;

struct Paint {
  std::string fill;
  std::string ink;  // of the character drawn in the square
};

// Free and directory squares have ink equal to their fill, as LabelOf gives them no character to
// draw.
Paint PaintOf(const Cell& cell) {
  switch (cell.role) {
    case Cell::kFile:
      return {FileColour(cell.position), "#ffffff"};
    case Cell::kFree:
      return {"#eeeeee", "#eeeeee"};
    case Cell::kDirectory:
      return {"#9aa8b8", "#9aa8b8"};
    case Cell::kBad:
      return {"#202020", "#ffffff"};
    case Cell::kOrphaned:
      return {"#f0b400", "#000000"};
    case Cell::kFlagged:
      break;
  }
  return {"#d00000", "#ffffff"};
}

// The square at (x, y) with its character when it carries one.
std::string Square(int x, int y, const Cell& cell, const std::string& label) {
  const Paint paint = PaintOf(cell);
  std::string out = fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\"/>",
                                x, y, kCell, kCell, paint.fill);
  if (!label.empty()) {
    // x is the middle of the square, which centres the character only because the groups around
    // the squares set text-anchor to middle.
    out += fmt::format("<text x=\"{}\" y=\"{}\" fill=\"{}\">{}</text>", x + kCell / 2,
                       y + kCell - 4, paint.ink, XmlText(label));
  }
  return out;
}

// A file's square shows its row number, not the glyph of the terminal grid, so it matches the "row
// N" that FileLegend writes.
std::string LabelOf(const Cell& cell) {
  switch (cell.role) {
    case Cell::kFile:
      return std::to_string(cell.position + 1);
    case Cell::kBad:
    case Cell::kOrphaned:
    case Cell::kFlagged:
      return std::string(1, cell.glyph);
    case Cell::kFree:
    case Cell::kDirectory:
      break;
  }
  return {};
}

}  // namespace

std::string XmlText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, i);
      if (length != 0) {
        out.append(text, i, length);
        i += length;
        continue;
      }
      // A byte that starts no valid sequence is written as the two-byte UTF-8 form of the same
      // Latin-1 code: 0xE9 becomes 0xC3 0xA9. Copying it as it is would break the encoding the
      // document declares.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      // Tab and newline fall in this range too, so the result stays on one line.
      out += "&quot;";
    } else if (c < 0x20 || c == 0x7F) {
      out += '?';
    } else {
      out += static_cast<char>(c);
    }
    // Steps over the single byte just handled; a valid sequence has already moved i by its length
    // and skipped this.
    ++i;
  }
  return out;
}

std::string MapSvg(const player::MemoryMap& map, const player::DirectoryTable& directory,
                   std::int32_t blockSize) {
  // Rounds up, so a partly filled last line gets its room: 130 blocks need (130 + 63) / 64 = 3
  // lines.
  const int lines = (map.totalBlocks + kColumns - 1) / kColumns;
  const std::vector<LegendItem> states = StateLegend(map);
  // Keeps the legend within the entry table even when the directory's count is larger.
  const int entries =
      directory.entryCount < player::kMaxEntries ? directory.entryCount : player::kMaxEntries;
  const int gridTop = kMargin + kTitleHeight;
  const int gridLeft = kMargin + kLabelWidth;
  const int legendTop = gridTop + lines * kPitch + kLegendLine;
  const int width = gridLeft + kColumns * kPitch + kMargin;
  // Reserves one legend line per state and per entry. It has to match the number of key calls
  // below, or the legend would run out of the picture or leave a gap.
  const int height =
      legendTop +
      static_cast<int>(states.size() + static_cast<std::size_t>(entries)) * kLegendLine + kMargin;
  const std::string title = MapTitle(map, directory, blockSize);

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
      "viewBox=\"0 0 {0} {1}\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n",
      width, height);
  out += "<title>" + XmlText(title) + "</title>\n";
  out += fmt::format("<rect width=\"{}\" height=\"{}\" fill=\"#ffffff\"/>\n", width, height);
  out += fmt::format("<text x=\"{}\" y=\"{}\" font-size=\"16\" font-weight=\"bold\">{}</text>\n",
                     kMargin, kMargin + 18, XmlText(title));

  out += fmt::format("<g font-size=\"10\" text-anchor=\"end\" fill=\"#555555\">\n");
  for (int line = 0; line < lines; ++line) {
    out += fmt::format("<text x=\"{}\" y=\"{}\">{}</text>\n", gridLeft - 4,
                       gridTop + line * kPitch + kCell - 3, line * kColumns);
  }
  out += "</g>\n<g font-size=\"8\" text-anchor=\"middle\">\n";
  for (int b = 0; b < map.totalBlocks; ++b) {
    const Cell cell = CellOf(map, b);
    out += Square(gridLeft + (b % kColumns) * kPitch, gridTop + (b / kColumns) * kPitch, cell,
                  LabelOf(cell));
    out += '\n';
  }
  out += "</g>\n<g font-size=\"12\">\n";
  int y = legendTop;
  // Draws one legend line at the current y and then moves y down, so the order of the calls is the
  // order on the page.
  auto key = [&](const Cell& cell, const std::string& label, const std::string& meaning) {
    out += "<g text-anchor=\"middle\" font-size=\"8\">" + Square(kMargin, y, cell, label) + "</g>";
    out += fmt::format("<text x=\"{}\" y=\"{}\">{}</text>\n", kMargin + kPitch + 6, y + kCell - 3,
                       XmlText(meaning));
    y += kLegendLine;
  };
  for (const LegendItem& item : states) {
    const Cell cell{item.glyph, item.role, -1};
    // The label comes from the role, so the free and directory samples stay plain squares although
    // their items carry a glyph.
    key(cell, LabelOf(cell), item.meaning);
  }
  for (int e = 0; e < entries; ++e) {
    const Cell cell{RowGlyph(e), Cell::kFile, e};
    key(cell, LabelOf(cell), FileLegend(map, directory, e));
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace mpman::host
