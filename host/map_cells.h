// What one block of `mpman map` looks like: its character, its colour and its line in the
// legend, shared by the terminal grid and the SVG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/memory_map.h"
#include "player/stored_directory.h"

namespace mpman::host {

// The character of the entry at position (0 to 63): 1-9, a-z, A-Z, then &, %, $.
char RowGlyph(int position);

struct Cell {
  char glyph;
  // The colour's role: a file's own (its position), or one of the states.
  enum Role { kFile, kFree, kBad, kDirectory, kOrphaned, kFlagged } role;
  int position;  // kFile: the entry's position
};

// The cell of block; a flag outranks the block's use (loop, then cross-link, then data on a
// directory block).
Cell CellOf(const player::MemoryMap& map, int block);

// The legend of the states, in the order shown: glyph and meaning. Only the states that
// occur on this map are listed, free and directory always.
struct LegendItem {
  char glyph;
  Cell::Role role;
  std::string meaning;
};
std::vector<LegendItem> StateLegend(const player::MemoryMap& map);

// Colour of a file's cells as #rrggbb: hues spread by the golden angle so that neighbouring
// rows differ.
std::string FileColour(int position);

// The title: the player's figures, the free and bad blocks as the map shows them.
std::string MapTitle(const player::MemoryMap& map, const player::DirectoryTable& directory,
                     std::int32_t blockSize);

// The legend line of the entry at position: its name and the blocks drawn for it.
std::string FileLegend(const player::MemoryMap& map, const player::DirectoryTable& directory,
                       int position);

}  // namespace mpman::host
