// Upload of one PC file as a new directory entry (transfer/file_transfer.h).
#include <cstdio>
#include <cstring>

#include "base/pc_file.h"
#include "device/chain.h"
#include "device/errors.h"
#include "device/layout.h"
#include "device/mpman_device.h"
#include "link/link_operations.h"
#include "transfer/file_transfer.h"
#include "transfer/path.h"

namespace mpman {

using namespace layout;

namespace {

// Files of 2^31 bytes or more do not fit the signed size of an entry.
constexpr std::int64_t kMaxFileBytes = 0x7FFFFFFF;
constexpr std::int32_t kNoNext = kNoNextBlock;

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

// The refusals, all before anything in the record changes: the size of the open file (into *size)
// and the data blocks it needs (into *count) when it can be an entry; 0 with the error stored.
int CheckUpload(MPManDevice& d, std::FILE* file, const char* path, std::int32_t* size,
                std::int32_t* count) {
  std::int64_t fileBytes = 0;
  if (!SizeOfOpenFile(file, &fileBytes)) {
    d.SetError(err::kStatFailed, err::kStatFailedFormat, path);
    return 0;
  }
  if (fileBytes > kMaxFileBytes) {
    d.SetError(err::kNoRoom, err::kFileTooLargeFormat, path);
    return 0;
  }
  *size = static_cast<std::int32_t>(fileBytes);
  *count = *size / d.link.blockSize + 1;
  // Every data block must be named in the entry's one header block.
  const int listable = MaxListedDataBlocks(d.link.blockSize);
  if (*count > listable) {
    d.SetError(err::kNoRoom, err::kTooManyBlocksFormat, path, listable);
    return 0;
  }
  // Two blocks more than the data: the entry's header and info blocks.
  if (*count + 2 > d.freeBlocks || *count > AllocatableBlocks(d)) {
    d.SetError(err::kNoRoom, err::kNoRoomFormat, path);
    return 0;
  }
  // TxDirectory will write the new entry's directory blocks; file data must not lie there.
  const std::int32_t header = d.HeaderBlockOf(d.entries[d.entryCount]);
  const int headerInUse = d.BlockInAnyChain(header);
  const int infoInUse = d.BlockInAnyChain(header + 1);
  if (headerInUse == kChainCorrupt || infoInUse == kChainCorrupt) {
    d.SetError(err::kCorrupt, "%s", err::kCorruptText);
    return 0;
  }
  if (headerInUse != 0 || infoInUse != 0) {
    d.SetError(err::kCorrupt, err::kEntryBlocksInUseFormat, header, header + 1);
    return 0;
  }
  return 1;
}

// Where the block loop stands: the block to write next, the one before it, the bytes so far.
struct UploadCursor {
  std::int32_t current;
  std::int32_t previous;
  std::uint32_t bytesDone = 0;
};

// Block i of total of entry: marked, linked to the next free block, filled from file and
// written with its record. 0 with the error stored.
int WriteDataBlock(MPManDevice& d, const DirEntry& entry, std::FILE* file, const char* path,
                   std::uint32_t i, std::uint32_t total, UploadCursor& at) {
  // Marked before the next search, so that the search cannot return it.
  d.SetBlockState(at.current, BlockLetter(entry.isMp3));

  const bool last = i == total - 1;
  std::int32_t next = kNoNext;
  if (last) {
    d.blockLinks[at.current] = kChainEnd;
  } else {
    next = d.FindFreeBlock();
    if (next == 0) {
      d.SetError(err::kCorrupt, "%s", err::kNoFreeBlocksText);
      return 0;
    }
    d.blockLinks[at.current] = static_cast<std::uint16_t>(next);
  }

  std::uint32_t bytes = static_cast<std::uint32_t>(d.link.blockSize);
  if (at.bytesDone >= static_cast<std::uint32_t>(entry.size)) {
    bytes = 0;
  } else if (last && entry.lastBlockBytes != 0) {
    bytes = static_cast<std::uint32_t>(entry.lastBlockBytes);
  }

  std::uint8_t buffer[kMaxBlockBytes];
  std::memset(buffer, 0, sizeof buffer);
  if (bytes != 0 && std::fread(buffer, bytes, 1, file) != 1) {
    d.SetError(err::kReadFailed, err::kReadFailedFormat, path);
    return 0;
  }

  DataBlockSpare spare;
  spare.Clear();
  std::memcpy(spare.tag, TagOf(entry.isMp3), kTagBytes);
  spare.index = static_cast<std::uint16_t>(i);
  spare.previous = static_cast<std::uint16_t>(ToDeviceBlock(at.previous, d.link.blockOffset));
  spare.current = static_cast<std::uint16_t>(ToDeviceBlock(at.current, d.link.blockOffset));
  spare.next = next == kNoNext
                   ? kNoNextBlock
                   : static_cast<std::uint16_t>(ToDeviceBlock(next, d.link.blockOffset));
  spare.bytesUsed = static_cast<std::uint16_t>(bytes);
  spare.zero = 0;
  spare.ToDeviceOrder();

  if (!d.LinkResult(TxBlock(d.link, buffer, reinterpret_cast<const std::uint8_t*>(&spare), 0,
                            static_cast<unsigned>(at.current + d.link.blockOffset)))) {
    return 0;
  }
  at.bytesDone += bytes;
  at.previous = at.current;
  at.current = next;
  return 1;
}

}  // namespace

int TxFileAs(MPManDevice& d, const char* path, const char* name, WindowRef window) {
  if (d.entryCount >= kMaxEntries) {
    d.SetError(err::kTooManyEntries, err::kTooManyEntriesFormat, kMaxEntries);
    return 0;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    d.SetError(err::kOpenFailed, err::kOpenReadFormat, path);
    return 0;
  }
  FileCloser closer{file};
  std::int32_t size = 0;
  std::int32_t count = 0;
  if (!CheckUpload(d, file, path, &size, &count)) return 0;

  DirEntry& entry = d.entries[d.entryCount];
  const std::int32_t header = d.HeaderBlockOf(entry);
  ++d.entryCount;
  d.usedBlocks += count;
  d.freeBlocks -= count;

  const std::int32_t first = d.FindFreeBlock();
  if (first == 0) {
    d.SetError(err::kCorrupt, "%s", err::kNoFreeBlocksText);
    return 0;
  }

  std::memset(&entry, 0, sizeof entry);
  std::strncpy(entry.name, name, kNameBytes - 1);
  entry.size = size;
  entry.firstBlock = first;
  entry.blockCount = count;
  entry.lastBlockBytes = size % d.link.blockSize;
  entry.isMp3 = IsMp3Name(name) ? 1 : 0;

  UploadCursor at{first, header};
  d.progress->BeginFile(window);
  const auto total = static_cast<std::uint32_t>(count);
  std::uint32_t i = 0;
  for (; i < total; ++i) {
    if (!d.progress->BeforeBlock(i, total)) {
      d.SetError(err::kInterrupted, "%s", err::kInterruptedText);
      break;
    }
    if (!WriteDataBlock(d, entry, file, path, i, total, at)) break;
  }
  return i == total ? 1 : 0;
}

bool IsMp3Name(const char* name) {
  const char* extension = ExtensionOf(name);
  const char mp3[] = "mp3";
  for (int i = 0; i < 4; ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != mp3[i]) return false;
  }
  return true;
}

int TxFile(MPManDevice& device, const char* path, WindowRef window) {
  return TxFileAs(device, path, BaseName(path), window);
}

}  // namespace mpman
