// The player's own format and the image file.
#include "sim/sim_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/pc_file.h"

namespace mpman::sim {
namespace {

// The first of path + suffix, path + suffix + "2", ... "9" that nothing bears; empty when
// all are taken.
std::string FreeNameBeside(const std::string& path, const char* suffix) {
  for (int n = 1; n <= 9; ++n) {
    std::string name = path + suffix + (n == 1 ? std::string() : std::to_string(n));
    if (NameIsFree(name.c_str())) return name;
  }
  return {};
}

}  // namespace

void FormatFlash(std::uint8_t* flash, int blocks, int sectorsPerBlock,
                 const std::vector<std::uint8_t>& bad, std::uint16_t spareWord) {
  // The offset of the block after the last one is the byte size of the whole flash.
  std::memset(flash, 0xFF, SectorOffset(blocks, 0, sectorsPerBlock));
  for (int s = 0; s < sectorsPerBlock; ++s) {
    std::uint8_t* data = flash + SectorOffset(0, s, sectorsPerBlock);
    for (int i = 0; i < kSectorDataBytes; ++i) {
      const int p = s * kSectorDataBytes + i;
      // p numbers the data bytes of block 0 across its sectors, so the entry of block 600 is byte
      // 88 of sector 1. bad is indexed only below blocks and must hold that many flags.
      data[i] = p >= blocks ? 0xCC : (bad[static_cast<std::size_t>(p)] != 0 ? 0x00 : 0xFF);
    }
    std::uint8_t* spare = data + kSectorDataBytes;
    // The other 14 spare bytes keep the 0xFF of the erase. The division rounds down: 1000 blocks
    // give 1, so sector 0 alone gets the spare word.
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
  // A map that fills the whole block has no byte after its last entry, so there the 0xCC test is
  // skipped.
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
        // One foreign byte means block 0 holds no map, so the bad blocks gathered so far are
        // dropped as well.
        return {};
    }
  }
  return bad;
}

LoadResult LoadImage(const std::string& path, int sectorsPerBlock, std::vector<std::uint8_t>* flash,
                     std::string* error) {
  // Cleared so that an ENOENT left by an earlier call cannot make another failure look like a
  // missing file.
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (errno == ENOENT) return LoadResult::kMissing;
    *error = "simulator image '" + path + "': cannot open for reading: " + std::strerror(errno);
    return LoadResult::kFailed;
  }
  std::int64_t size = 0;
  if (!SizeOfOpenFile(file, &size)) {
    std::fclose(file);
    *error = "simulator image '" + path + "': its size cannot be told";
    return LoadResult::kFailed;
  }
  const std::int64_t blockBytes = static_cast<std::int64_t>(sectorsPerBlock) * kSectorBytes;
  // Handled before the size check, which zero would pass as a multiple of any block size.
  if (size == 0) {
    std::fclose(file);
    return LoadResult::kMissing;
  }
  // With 32 sectors a block takes 32 * 528 = 16896 bytes. The upper limit also bounds the
  // allocation below.
  if (size % blockBytes != 0 || size / blockBytes > kMaxImageBlocks) {
    std::fclose(file);
    *error = "simulator image '" + path + "': size " + std::to_string(size) +
             " is not a whole number of 1 to " + std::to_string(kMaxImageBlocks) + " blocks of " +
             std::to_string(blockBytes) + " bytes";
    return LoadResult::kFailed;
  }
  flash->assign(static_cast<std::size_t>(size), 0);
  const std::size_t got = std::fread(flash->data(), 1, flash->size(), file);
  std::fclose(file);
  // The vector was already resized and filled in part, so after this failure its contents are no
  // image.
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
    // "r+b" opens the existing file without emptying it; "wb" is the fallback that can create one.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      *error = "simulator image '" + path + "': cannot open for writing";
      return false;
    }
    const bool written = std::fwrite(flash.data(), 1, flash.size(), file) == flash.size();
    // fclose comes first in the condition so that the file is closed after a short write too. It
    // can fail itself, when buffered bytes do not reach the file.
    if (std::fclose(file) != 0 || !written) {
      *error = "simulator image '" + path + "': write failed";
      return false;
    }
    return true;
  }
  // A file of the user's that bears the temporary's name is never written over: the first
  // free one of path.tmp, path.tmp2, ... path.tmp9 is taken.
  const std::string temporary = FreeNameBeside(path, ".tmp");
  std::FILE* file = temporary.empty() ? nullptr : std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    *error = "simulator image '" + (temporary.empty() ? path + ".tmp" : temporary) +
             "': cannot open for writing" +
             (temporary.empty() ? " (that name and .tmp2 to .tmp9 are all taken)" : "");
    return false;
  }
  // The flush comes before the hook, which is promised a temporary with all its bytes handed to
  // the system.
  bool written =
      std::fwrite(flash.data(), 1, flash.size(), file) == flash.size() && std::fflush(file) == 0;
  // The hook sets error itself, so nothing is added here. The temporary is closed before it is
  // removed, since Windows refuses to delete a file that stdio holds open.
  if (written && hook != nullptr && !hook->BeforeReplace(file, path, error)) {
    std::fclose(file);
    std::remove(temporary.c_str());
    return false;
  }
  // Closed whether or not the write succeeded, and before the swap, because the name of an open
  // file cannot be relied on to move on Windows.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    *error = "simulator image '" + temporary + "': write failed";
    return false;
  }
  const std::string aside = FreeNameBeside(path, ".old");
  errno = 0;
  // The message is built before the temporary is removed, as remove may change errno.
  if (!ReplaceFile(temporary.c_str(), path.c_str(), aside.c_str())) {
    *error = "simulator image '" + path + "': cannot replace it: " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace mpman::sim
