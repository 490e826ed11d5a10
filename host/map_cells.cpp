/*
 * Decides what each block of a memory map looks like and words the lines around the grid. CellOf
 * turns a block's flags and use into a glyph, a role and, for a file, its position; the terminal
 * and SVG renderers both draw from that, so they agree on each block. StateLegend repeats the
 * glyphs and roles of CellOf, so a change to one has to be made in the other. No state is kept
 * between calls.
 */
#include "host/map_cells.h"

#include <cmath>

#include <fmt/format.h>

namespace mpman::host {
namespace {

constexpr char kRowGlyphs[] = "123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ&%$";
// One glyph for each possible entry, the closing NUL not counted: 9 digits, 26 small letters, 26
// capitals and 3 signs make 64. A changed table size stops the build here.
static_assert(sizeof kRowGlyphs - 1 == player::kMaxEntries);

}  // namespace

char RowGlyph(int position) {
  // A position outside the table gives '*' instead of reading past the glyphs.
  return position >= 0 && position < player::kMaxEntries ? kRowGlyphs[position] : '*';
}

Cell CellOf(const player::MemoryMap& map, int block) {
  const std::uint8_t flags = map.flags[block];
  // The first flag that matches wins, so a block with several flags shows one mark. Flagged cells
  // carry position -1, as they take no file's colour.
  if (flags & player::kFlagLoop) return {'@', Cell::kFlagged, -1};
  if (flags & player::kFlagCrossLinked) return {'!', Cell::kFlagged, -1};
  if (flags & player::kFlagOnDirectory) return {'^', Cell::kFlagged, -1};
  switch (map.use[block]) {
    case player::BlockUse::kFile:
      return {RowGlyph(map.owner[block]), Cell::kFile, map.owner[block]};
    case player::BlockUse::kBad:
      return {'#', Cell::kBad, -1};
    case player::BlockUse::kDirectory:
      return {'=', Cell::kDirectory, -1};
    case player::BlockUse::kOrphaned:
      return {'?', Cell::kOrphaned, -1};
    case player::BlockUse::kFree:
      break;
  }
  return {'.', Cell::kFree, -1};
}

std::vector<LegendItem> StateLegend(const player::MemoryMap& map) {
  std::vector<LegendItem> items = {{'.', Cell::kFree, "free"},
                                   {'=', Cell::kDirectory, "directory area (blocks 0 to 129)"}};
  if (map.Count(player::BlockUse::kBad) != 0) items.push_back({'#', Cell::kBad, "bad"});
  if (map.Count(player::BlockUse::kOrphaned) != 0) {
    items.push_back({'?', Cell::kOrphaned, "orphaned: marked used, listed by no file"});
  }
  if (map.CountFlagged(player::kFlagCrossLinked) != 0) {
    items.push_back({'!', Cell::kFlagged, "cross-linked: listed by two files"});
  }
  if (map.CountFlagged(player::kFlagLoop) != 0) {
    items.push_back({'@', Cell::kFlagged, "loop: listed twice by its file"});
  }
  if (map.CountFlagged(player::kFlagOnDirectory) != 0) {
    items.push_back({'^', Cell::kFlagged, "file data on a directory block"});
  }
  return items;
}

// Position 0 has hue 200 degrees, so hue is 3.33 and x is 0.433; sector 3 gives green x and blue
// the full chroma. With m = 0.175 added, the channels are 45, 155 and 210, which is #2d9bd2.
std::string FileColour(int position) {
  // HSL with saturation 0.65 and lightness 0.5, the hue stepped by the golden angle.
  const double hue = std::fmod(position * 137.508 + 200.0, 360.0) / 60.0;
  const double chroma = 0.65;
  const double x = chroma * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hue)) {
    case 0:
      r = chroma, g = x;
      break;
    case 1:
      r = x, g = chroma;
      break;
    case 2:
      g = chroma, b = x;
      break;
    case 3:
      g = x, b = chroma;
      break;
    case 4:
      r = x, b = chroma;
      break;
    default:
      r = chroma, b = x;
      break;
  }
  // Lifts the channels so that the lowest and the highest lie evenly around lightness 0.5, here
  // from 0.175 to 0.825, which keeps the rounded result within 0 to 255.
  const double m = 0.5 - chroma / 2;
  auto channel = [m](double v) { return static_cast<int>(std::lround((v + m) * 255)); };
  return fmt::format("#{:02x}{:02x}{:02x}", channel(r), channel(g), channel(b));
}

std::string MapTitle(const player::MemoryMap& map, const player::DirectoryTable& directory,
                     std::int32_t blockSize) {
  // Widened before multiplying, as blocks times bytes can pass 32 bits. The title shows whole
  // megabytes, the remainder dropped.
  const long long bytes = static_cast<long long>(directory.totalBlocks) * blockSize;
  return fmt::format("MPMan player: {} blocks of {} bytes ({} MB), {} {}, {} blocks free, {} bad",
                     directory.totalBlocks, blockSize, bytes / 1048576, directory.entryCount,
                     directory.entryCount == 1 ? "file" : "files",
                     map.Count(player::BlockUse::kFree), map.Count(player::BlockUse::kBad));
}

std::string FileLegend(const player::MemoryMap& map, const player::DirectoryTable& directory,
                       int position) {
  // position is not checked here; both renderers stop at the smaller of entryCount and
  // kMaxEntries.
  const player::StoredEntry& entry = directory.entries[position];
  const int blocks = map.fileBlocks[position];
  // One entry, one line: a control character in a damaged name is shown as '?'.
  std::string name = entry.name;
  // Bytes from 0x80 up are left alone, so UTF-8 names come through whole.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return fmt::format("row {}: {} ({} bytes, {} {})", position + 1, name, entry.size, blocks,
                     blocks == 1 ? "block" : "blocks");
}

}  // namespace mpman::host
