// `mpman map` on a terminal or into a pipe: the title, a grid of one character per block with
// the first block of each line before it, and the legend.
#pragma once

#include <cstdint>
#include <string>

#include "player/memory_map.h"
#include "player/stored_directory.h"

namespace mpman::host {

// Blocks per line for a terminal of width characters: 64, or the largest power of two down
// to 8 that fits beside the block numbers.
int MapColumns(std::int32_t totalBlocks, int width);

// The whole picture. colour: ANSI colours (each file its own, flagged blocks in red);
// otherwise plain characters only.
std::string MapText(const player::MemoryMap& map, const player::DirectoryTable& directory,
                    std::int32_t blockSize, int width, bool colour);

}  // namespace mpman::host
