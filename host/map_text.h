// `mpman map` on a terminal or into a pipe: the title, a grid of one character per block with
// the first block of each line before it, and the legend.
#pragma once

#include <cstdint>
#include <string>

#include "device/memory_map.h"

namespace mpman::host {

// Blocks per line for a terminal of width characters: 64, or the largest power of two down
// to 8 that fits beside the block numbers.
int MapColumns(std::int32_t totalBlocks, int width);

// The whole picture. colour: ANSI colours (each file its own, flagged blocks in red);
// otherwise plain characters only.
std::string MapText(const MemoryMap& map, const DeviceDirectory& directory, std::int32_t blockSize,
                    int width, bool colour);

}  // namespace mpman::host
