// `mpman map --svg FILE`: the same picture as a standalone SVG document, with the player's
// figures as its title, one square per block (a file's squares in its colour with its row
// number, flagged blocks in red with their mark) and the legend beneath the grid.
#pragma once

#include <cstdint>
#include <string>

#include "player/memory_map.h"
#include "player/stored_directory.h"

namespace mpman::host {

std::string MapSvg(const player::MemoryMap& map, const player::DirectoryTable& directory,
                   std::int32_t blockSize);

// text as XML character data or attribute value: markup characters escaped, valid UTF-8
// kept, any other byte taken as Latin-1, and control characters (not allowed in XML) as '?'.
std::string XmlText(const std::string& text);

}  // namespace mpman::host
