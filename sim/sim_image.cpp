// The player's own format and the image file.
#include "sim/sim_image.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace mpman::sim {

void FormatFlash(std::uint8_t* flash, int blocks, int sectorsPerBlock,
                 const std::vector<std::uint8_t>& bad, std::uint16_t spareWord) {
  std::memset(flash, 0xFF, SectorOffset(blocks, 0, sectorsPerBlock));
  for (int s = 0; s < sectorsPerBlock; ++s) {
    std::uint8_t* data = flash + SectorOffset(0, s, sectorsPerBlock);
    for (int i = 0; i < kSectorDataBytes; ++i) {
      const int p = s * kSectorDataBytes + i;
      data[i] = p >= blocks ? 0xCC : (bad[static_cast<std::size_t>(p)] != 0 ? 0x00 : 0xFF);
    }
    std::uint8_t* spare = data + kSectorDataBytes;
    if (s < blocks / kSectorDataBytes) {
      spare[0] = static_cast<std::uint8_t>(spareWord >> 8);
      spare[1] = static_cast<std::uint8_t>(spareWord);
    } else {
      std::memset(spare, 0xCC, kSectorSpareBytes);
    }
  }
}

std::vector<int> BadBlocksOfMap(const std::uint8_t* flash, int blocks, int sectorsPerBlock) {
  auto mapByte = [&](int p) {
    return flash[SectorOffset(0, p / kSectorDataBytes, sectorsPerBlock) + p % kSectorDataBytes];
  };
  std::vector<int> bad;
  if (blocks < sectorsPerBlock * kSectorDataBytes && mapByte(blocks) != 0xCC) return {};
  for (int p = 0; p < blocks; ++p) {
    switch (mapByte(p)) {
      case 0x00:
        bad.push_back(p);
        break;
      case 0xFF:
      case 'M':
      case 'm':
      case 'E':
      case 'e':
        break;
      default:
        return {};
    }
  }
  return bad;
}

LoadResult LoadImage(const std::string& path, int sectorsPerBlock, std::vector<std::uint8_t>* flash,
                     std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return ec ? LoadResult::kFailed : LoadResult::kMissing;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  const std::uintmax_t blockBytes = static_cast<std::uintmax_t>(sectorsPerBlock) * kSectorBytes;
  if (ec) {
    *error = "simulator image '" + path + "': " + ec.message();
    return LoadResult::kFailed;
  }
  if (size == 0) return LoadResult::kMissing;
  if (size % blockBytes != 0 || size / blockBytes > kMaxImageBlocks) {
    *error = "simulator image '" + path + "': size " + std::to_string(size) +
             " is not a whole number of 1 to " + std::to_string(kMaxImageBlocks) + " blocks of " +
             std::to_string(blockBytes) + " bytes";
    return LoadResult::kFailed;
  }
  flash->assign(static_cast<std::size_t>(size), 0);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "simulator image '" + path + "': cannot open for reading";
    return LoadResult::kFailed;
  }
  const std::size_t got = std::fread(flash->data(), 1, flash->size(), file);
  std::fclose(file);
  if (got != flash->size()) {
    *error = "simulator image '" + path + "': read " + std::to_string(got) + " of " +
             std::to_string(flash->size()) + " bytes";
    return LoadResult::kFailed;
  }
  return LoadResult::kLoaded;
}

bool SaveImage(const std::string& path, const std::vector<std::uint8_t>& flash,
               std::string* error) {
  return SaveImage(path, flash, nullptr, error);
}

bool SaveImage(const std::string& path, const std::vector<std::uint8_t>& flash, ImageSaveHook* hook,
               std::string* error) {
  if (hook != nullptr && hook->WriteInPlace(path)) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      *error = "simulator image '" + path + "': cannot open for writing";
      return false;
    }
    const bool written = std::fwrite(flash.data(), 1, flash.size(), file) == flash.size();
    if (std::fclose(file) != 0 || !written) {
      *error = "simulator image '" + path + "': write failed";
      return false;
    }
    return true;
  }
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    *error = "simulator image '" + temporary + "': cannot open for writing";
    return false;
  }
  bool written =
      std::fwrite(flash.data(), 1, flash.size(), file) == flash.size() && std::fflush(file) == 0;
  if (written && hook != nullptr && !hook->BeforeReplace(file, path, error)) {
    std::fclose(file);
    std::error_code removed;
    std::filesystem::remove(temporary, removed);
    return false;
  }
  const bool closed = std::fclose(file) == 0;
  std::error_code ec;
  if (!written || !closed) {
    std::filesystem::remove(temporary, ec);
    *error = "simulator image '" + temporary + "': write failed";
    return false;
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    *error = "simulator image '" + path + "': cannot replace it: " + ec.message();
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace mpman::sim
