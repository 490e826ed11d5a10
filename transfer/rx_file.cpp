// Download of one directory entry into a PC file in the download folder. Only the error state
// of the record changes; the PC file is never removed, so a failed or cancelled download
// leaves what it had written.
#include <cstdio>
#include <cstring>

#include "base/text_buffer.h"
#include "device/entry_fault.h"
#include "device/entry_list.h"
#include "device/errors.h"
#include "device/layout.h"
#include "device/mpman_device.h"
#include "transfer/path.h"

namespace mpman {

namespace {

constexpr int kPathBytes = static_cast<int>(kTextBufferSize);

// Names that would make the target the folder itself or its parent.
bool IsFileName(const char* name) {
  return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

int MPManDevice::RxFile(const char* name, WindowRef window, const char* folder) {
  const char* baseName = BaseName(name);
  const DirEntry* entry = FindEntry(baseName);
  if (entry == nullptr) {
    SetError(err::kNotPresent, err::kNotPresentFormat, baseName);
    return 0;
  }
  return RxEntry(static_cast<std::int32_t>(entry - entries), name, window, folder);
}

int MPManDevice::RxFileAt(std::int32_t position, WindowRef window, const char* folder) {
  if (position < 0 || position >= entryCount || position >= kMaxEntries) {
    SetError(err::kInvalidPosition, "%s", err::kInvalidPositionText);
    return 0;
  }
  return RxEntry(position, entries[position].name, window, folder);
}

int MPManDevice::RxEntry(std::int32_t position, const char* name, WindowRef window,
                         const char* folder) {
  const DirEntry* entry = entries + position;
  // A chain that cannot be trusted would fill the PC file with other blocks' bytes.
  if (entry->fault.kind != kEntrySound) {
    char text[sizeof errorText];
    SetError(err::kCorrupt, "%s", DescribeEntryFault(*entry, position, text, sizeof text));
    return 0;
  }
  const char* baseName = BaseName(name);
  const std::int32_t first = entry->firstBlock;
  const std::int32_t blockCount = entry->blockCount;
  const std::int32_t lastBlockBytes = entry->lastBlockBytes;

  // The folder join of the plug-in: a separator or a control character in the stored name
  // would put the file elsewhere or under a name of another system's making.
  if (!IsFileName(baseName) || !IsUsableBaseName(entry->name)) {
    SetError(err::kOpenFailed, err::kBadTargetNameFormat, name);
    return 0;
  }
  // A target that does not fit is refused, never cut to some other path.
  char target[kPathBytes];
  int length = std::snprintf(target, sizeof target, "%s%s", folder, baseName);
  if (length < 0 || length >= kPathBytes) {
    SetError(err::kOpenFailed, err::kTargetTooLongFormat, name);
    return 0;
  }
  std::FILE* file = std::fopen(target, "wb");
  if (file == nullptr) {
    SetError(err::kOpenFailed, err::kOpenWriteFormat, name);
    return 0;
  }

  // The blocks in the order the entry lists them: its stored list when it was read from the
  // player, else its chain. 0 past the list's end.
  const bool stored = HasStoredList(*entry);
  const StoredList& list = entry->list;
  auto listed = [&](std::uint32_t index, std::int32_t previous) -> std::int32_t {
    if (!stored) return index == 0 ? first : blockLinks[previous];
    return static_cast<std::int32_t>(index) < list.length ? listWords[list.at + index] : 0;
  };
  std::uint8_t buffer[kMaxBlockBytes];
  std::int32_t block = listed(0, 0);
  progress->BeginFile(window);
  const auto total = static_cast<std::uint32_t>(blockCount > 0 ? blockCount : 0);
  std::uint32_t i = 0;
  for (; i < total; ++i) {
    if (!progress->BeforeBlock(i, total)) {
      SetError(err::kInterrupted, "%s", err::kInterruptedText);
      std::fclose(file);
      return 1;
    }
    // A chain that ends (or leaves the medium) before the entry's last block: block 0 and
    // blocks that no file owns must not end up in the PC file.
    if (block < layout::kFirstDirectoryBlock || block >= totalBlocks || block >= kMaxBlocks) {
      SetError(err::kCorrupt, err::kChainEndsEarlyFormat, baseName);
      break;
    }
    if (!RxBlock(buffer, nullptr, 0, static_cast<unsigned>(block + blockOffset))) break;

    const bool last = i == total - 1;
    const std::size_t bytes =
        static_cast<std::size_t>(last && lastBlockBytes != 0 ? lastBlockBytes : blockSize);
    if (std::fwrite(buffer, bytes, 1, file) != 1) {
      SetError(err::kWriteFailed, err::kWriteFailedFormat, name);
      break;
    }
    block = listed(i + 1, block);
  }
  // Buffered data reach the disk only here; a failure to write them is a write error too.
  const bool closed = std::fclose(file) == 0;
  if (i == total && !closed) {
    SetError(err::kWriteFailed, err::kWriteFailedFormat, name);
    return 0;
  }
  return i == total ? 1 : 0;
}

}  // namespace mpman
