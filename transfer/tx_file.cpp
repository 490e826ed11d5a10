// Upload of one PC file as a new directory entry: its data blocks are taken from the top of
// the medium downward, each written with its DataBlockSpare, and only the in-memory
// directory changes; TxDirectory later makes the entry known on the player.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "device/chain.h"
#include "device/errors.h"
#include "device/layout.h"
#include "device/mpman_device.h"
#include "transfer/path.h"

namespace mpman {

using namespace layout;

namespace {

// Files of 2^31 bytes or more do not fit the signed size of an entry.
constexpr std::uintmax_t kMaxFileBytes = 0x7FFFFFFF;
constexpr std::int32_t kNoNext = kNoNextBlock;

bool IsMp3Extension(const char* extension) {
  const char mp3[] = "mp3";
  for (int i = 0; i < 4; ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != mp3[i]) return false;
  }
  return true;
}

// The free blocks that FindFreeBlock can hand out: the directory area 2..129 is never among
// them, so the free count alone overstates the room on a nearly full medium.
std::int32_t AllocatableBlocks(const MPManDevice& device) {
  const std::int32_t top = device.totalBlocks < kMaxBlocks ? device.totalBlocks : kMaxBlocks;
  std::int32_t count = 0;
  for (std::int32_t b = kFirstDataBlock; b < top; ++b) {
    if (device.blockMap[b] == kFree) ++count;
  }
  return count;
}

// Closes the PC file on every way out of the upload once it was opened.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() { std::fclose(file); }
};

}  // namespace

int MPManDevice::TxFile(const char* path, WindowRef window) {
  if (entryCount >= kMaxEntries) {
    SetError(err::kTooManyEntries, err::kTooManyEntriesFormat, kMaxEntries);
    return 0;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    SetError(err::kOpenFailed, err::kOpenReadFormat, path);
    return 0;
  }
  FileCloser closer{file};

  std::error_code error;
  std::uintmax_t fileBytes = std::filesystem::file_size(path, error);
  if (error) {
    SetError(err::kStatFailed, err::kStatFailedFormat, path);
    return 0;
  }
  // The refusals below all come before anything in the record changes.
  if (fileBytes > kMaxFileBytes) {
    SetError(err::kNoRoom, err::kFileTooLargeFormat, path);
    return 0;
  }
  const auto size = static_cast<std::int32_t>(fileBytes);
  const std::int32_t count = size / blockSize + 1;
  // Every data block must be named in the entry's one header block.
  const int listable = MaxListedDataBlocks(blockSize);
  if (count > listable) {
    SetError(err::kNoRoom, err::kTooManyBlocksFormat, path, listable);
    return 0;
  }
  // Two blocks more than the data: the entry's header and info blocks.
  if (count + 2 > freeBlocks || count > AllocatableBlocks(*this)) {
    SetError(err::kNoRoom, err::kNoRoomFormat, path);
    return 0;
  }
  // TxDirectory will write the new entry's directory blocks; file data must not lie there.
  DirEntry& entry = entries[entryCount];
  const std::int32_t header = HeaderBlockOf(entry);
  const int headerInUse = BlockInAnyChain(header);
  const int infoInUse = BlockInAnyChain(header + 1);
  if (headerInUse == kChainCorrupt || infoInUse == kChainCorrupt) {
    SetError(err::kCorrupt, "%s", err::kCorruptText);
    return 0;
  }
  if (headerInUse != 0 || infoInUse != 0) {
    SetError(err::kCorrupt, err::kEntryBlocksInUseFormat, header, header + 1);
    return 0;
  }

  ++entryCount;
  usedBlocks += count;
  freeBlocks -= count;

  const std::int32_t first = FindFreeBlock();
  if (first == 0) {
    SetError(err::kCorrupt, "%s", err::kNoFreeBlocksText);
    return 0;
  }

  std::memset(&entry, 0, sizeof entry);
  std::strncpy(entry.name, BaseName(path), kNameBytes - 1);
  entry.size = size;
  entry.firstBlock = first;
  entry.blockCount = count;
  entry.lastBlockBytes = size % blockSize;
  entry.isMp3 = IsMp3Extension(ExtensionOf(path)) ? 1 : 0;
  const std::uint8_t state = BlockLetter(entry.isMp3);

  std::uint8_t buffer[kMaxBlockBytes];
  DataBlockSpare spare;
  std::uint32_t bytesDone = 0;
  std::int32_t current = first;
  std::int32_t previous = header;
  progress->BeginFile(window);

  const auto total = static_cast<std::uint32_t>(count);
  std::uint32_t i = 0;
  for (; i < total; ++i) {
    if (!progress->BeforeBlock(i, total)) {
      SetError(err::kInterrupted, "%s", err::kInterruptedText);
      break;
    }
    // Marked before the next search, so that the search cannot return it.
    SetBlockState(current, state);

    const bool last = i == total - 1;
    std::int32_t next = kNoNext;
    if (last) {
      blockLinks[current] = kChainEnd;
    } else {
      next = FindFreeBlock();
      if (next == 0) {
        SetError(err::kCorrupt, "%s", err::kNoFreeBlocksText);
        break;
      }
      blockLinks[current] = static_cast<std::uint16_t>(next);
    }

    std::uint32_t bytes = static_cast<std::uint32_t>(blockSize);
    if (bytesDone >= static_cast<std::uint32_t>(size)) {
      bytes = 0;
    } else if (last && entry.lastBlockBytes != 0) {
      bytes = static_cast<std::uint32_t>(entry.lastBlockBytes);
    }

    std::memset(buffer, 0, sizeof buffer);
    if (bytes != 0 && std::fread(buffer, bytes, 1, file) != 1) {
      SetError(err::kReadFailed, err::kReadFailedFormat, path);
      break;
    }

    spare.Clear();
    std::memcpy(spare.tag, TagOf(entry.isMp3), kTagBytes);
    spare.index = static_cast<std::uint16_t>(i);
    spare.previous = static_cast<std::uint16_t>(ToDeviceBlock(previous, blockOffset));
    spare.current = static_cast<std::uint16_t>(ToDeviceBlock(current, blockOffset));
    spare.next = next == kNoNext ? kNoNextBlock
                                 : static_cast<std::uint16_t>(ToDeviceBlock(next, blockOffset));
    spare.bytesUsed = static_cast<std::uint16_t>(bytes);
    spare.zero = 0;
    spare.ToDeviceOrder();

    if (!TxBlock(buffer, reinterpret_cast<const std::uint8_t*>(&spare), 0,
                 static_cast<unsigned>(current + blockOffset))) {
      break;
    }
    bytesDone += bytes;
    previous = current;
    current = next;
  }
  return i == total ? 1 : 0;
}

}  // namespace mpman
