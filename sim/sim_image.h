// The simulated player's flash: its byte layout, the player's own format, and the image file.
//
// Flash and image file share one layout: block after block, sector after sector, each sector
// its 512 data bytes followed by its 16 spare bytes. So sector s of block b starts at byte
// (b * sectorsPerBlock + s) * 528, and the sectors of one block are contiguous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/image_save_hook.h"

namespace mpman::sim {

inline constexpr int kSectorDataBytes = 512;
inline constexpr int kSectorSpareBytes = 16;
inline constexpr int kSectorBytes = kSectorDataBytes + kSectorSpareBytes;  // 528
inline constexpr int kMaxImageBlocks = 8192;

inline std::size_t SectorOffset(int block, int sector, int sectorsPerBlock) {
  return (static_cast<std::size_t>(block) * sectorsPerBlock + sector) * kSectorBytes;
}

// The player's own format: every byte erased to 0xFF, then block 0 written with the block map
// (0xFF for a good block, 0x00 for a block flagged in bad, 0xCC from position `blocks` to the
// end of the block's data) and its spare areas (sectors below blocks / 512: spareWord
// big-endian, then 14 bytes of 0xFF; every other sector: 16 bytes of 0xCC).
// flash holds blocks * sectorsPerBlock sectors; bad has one flag per block.
void FormatFlash(std::uint8_t* flash, int blocks, int sectorsPerBlock,
                 const std::vector<std::uint8_t>& bad, std::uint16_t spareWord);

// The blocks that block 0 marks bad (0x00), when block 0 holds a map as the format or the
// library leaves it (only map states below `blocks`, 0xCC at `blocks` when it fits); an empty
// list otherwise.
std::vector<int> BadBlocksOfMap(const std::uint8_t* flash, int blocks, int sectorsPerBlock);

enum class LoadResult { kLoaded, kMissing, kFailed };

// Reads the image at path into flash. kMissing when there is no such file or it is empty (a
// host may make it so to lock it before the player exists); kFailed with error
// when it cannot be read, or its size is not a whole number of blocks of sectorsPerBlock
// sectors, or it holds more than kMaxImageBlocks blocks (or none).
LoadResult LoadImage(const std::string& path, int sectorsPerBlock, std::vector<std::uint8_t>* flash,
                     std::string* error);

// Replaces the image at path: writes path + ".tmp", then renames it over path (ReplaceFile;
// on Windows the old image steps aside as path + ".old" for the moment of the swap). Where a
// file of the user's bears such a name, it stays: the first free of ".tmp2" to ".tmp9" (and
// of ".old2" to ".old9") is taken instead, and none free fails the save. An
// interrupted save leaves the old image whole. With a hook (sim/image_save_hook.h), the host
// may have the image written in place instead, and is handed the temporary before it replaces
// the image.
bool SaveImage(const std::string& path, const std::vector<std::uint8_t>& flash, std::string* error);
bool SaveImage(const std::string& path, const std::vector<std::uint8_t>& flash, ImageSaveHook* hook,
               std::string* error);

}  // namespace mpman::sim
