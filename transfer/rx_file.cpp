// Download of one directory entry into a PC file (transfer/file_transfer.h). A new PC file is
// never removed, so a failed or cancelled download leaves what it had written; a file of the
// same name that was there is replaced only by a complete copy (DownloadFile).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/pc_file.h"

#include "base/text_buffer.h"
#include "device/block_record.h"
#include "device/entry_fault.h"
#include "device/entry_list.h"
#include "device/errors.h"
#include "device/info_head.h"
#include "device/layout.h"
#include "device/mpman_device.h"
#include "link/link_operations.h"
#include "transfer/download_file.h"
#include "transfer/download_name.h"
#include "transfer/file_transfer.h"
#include "transfer/path.h"

namespace mpman {

namespace {

constexpr int kPathBytes = static_cast<int>(kTextBufferSize);

// A message of one quoted argument that fits the record's error text whole: an argument too
// long for it is cut and ends in "...", so the quote still closes.
void SetErrorFitted(MPManDevice& d, int code, const char* format, const char* argument) {
  constexpr int kRoomBytes = static_cast<int>(sizeof d.errorText) - 1;
  const int fixed = static_cast<int>(std::strlen(format)) - 2;  // without "%s"
  const int room = kRoomBytes - fixed;
  char shown[sizeof d.errorText];
  const int length = static_cast<int>(std::strlen(argument));
  if (room > 3 && length > room) {
    std::snprintf(shown, sizeof shown, "%.*s...", room - 3, argument);
  } else {
    std::snprintf(shown, sizeof shown, "%s", argument);
  }
  d.SetError(code, format, shown);
}

// The empty block listed after a size that fills its last block exactly holds no byte of the
// file, but its record tells whether the list is this file's: an order cut short leaves
// another file's longer list under this size, whose first blocks would read as its own. Read
// before any byte is copied; 1 when it fits or none is listed, 0 with the error stored.
int EmptyLastBlockFits(MPManDevice& d, const DirEntry& entry) {
  if (!HasStoredList(entry) || RecordsToRead(d, entry) <= entry.blockCount) return 1;
  const StoredList& list = entry.list;
  const std::int32_t index = entry.blockCount < 0 ? 0 : entry.blockCount;
  const std::int32_t block = d.listWords[list.at + index];
  const std::int32_t previous = index > 0 ? d.listWords[list.at + index - 1] : 0;
  std::uint8_t data[kSectorDataBytes];
  std::uint8_t spare[kSectorSpareBytes];
  if (!d.LinkResult(
          RxSector(d.link, data, spare, static_cast<unsigned>(block + d.link.blockOffset), 0))) {
    d.SetError(err::kRxRetries, "%s", err::kRxRetriesText);
    return 0;
  }
  if (!RecordFits(d, spare, static_cast<std::uint32_t>(index), previous, block, 0, 0, false)) {
    d.SetError(err::kCorrupt, err::kForeignBlockFormat, entry.name, static_cast<int>(block));
    return 0;
  }
  return 1;
}

// A chain that cannot be trusted would fill the PC file with other blocks' bytes.
// A name that no file may bear is a fault of the folder join alone: a target given whole
// (wholePath) takes the entry's sound chain all the same.
int RefuseUnsound(MPManDevice& d, std::int32_t position, bool wholePath) {
  DirEntry entry = d.entries[position];
  // The info block's own record too: a list under another file's info block reads sound. A
  // fault of the chain is told first; a name, which the target may not need, after it.
  if (entry.fault.kind == kEntrySound || entry.fault.kind == kFaultBadName) {
    bool fits = true;
    if (!InfoHeadFits(d, entry, &fits)) return 0;
    if (!fits) entry.fault = EntryFault{kFaultInfoRecord, 0, 0};
  }
  if (entry.fault.kind != kEntrySound && !(wholePath && entry.fault.kind == kFaultBadName)) {
    char text[sizeof d.errorText];
    d.SetError(err::kCorrupt, "%s", DescribeEntryFault(entry, position, text, sizeof text));
    return 0;
  }
  return EmptyLastBlockFits(d, entry);
}

// Opens target itself for a download whose caller made it; name is what the messages show.
// 0 with the error stored.
int OpenInPlace(MPManDevice& d, DownloadFile& out, const char* target, const char* name) {
  if (out.OpenInPlace(target) == DownloadFile::Opened::kYes) return 1;
  d.SetError(err::kOpenFailed, err::kOpenWriteFormat, name);
  return 0;
}

// Why the file beside target could not be created, in words the user can act on: the
// download folder is missing, or it cannot be written to; otherwise "unable to open".
void TellCannotCreate(MPManDevice& d, const char* folder, const char* name) {
  if (folder[0] != '\0') {
    char path[kPathBytes];
    std::snprintf(path, sizeof path, "%s", folder);
    // The folder itself, as stat sees it: without its closing separator, but for a drive's
    // root ("C:\\").
    std::size_t length = std::strlen(path);
    if (length > 1 && (path[length - 1] == '\\' || path[length - 1] == '/') &&
        path[length - 2] != ':') {
      path[length - 1] = '\0';
    }
    if (!IsFolder(path)) {
      SetErrorFitted(d, err::kOpenFailed, err::kFolderMissingFormat, folder);
      return;
    }
    if (errno == EACCES || errno == EROFS || errno == EPERM) {
      SetErrorFitted(d, err::kOpenFailed, err::kFolderReadOnlyFormat, folder);
      return;
    }
  }
  SetErrorFitted(d, err::kOpenFailed, err::kOpenWriteFormat, name);
}

// The block loop of the download of the entry at position into the opened out; name is what
// the messages show, folder the download folder ("" when the caller named the target whole).
// Finishes out: a complete copy takes its place, anything else is abandoned.
int CopyChain(MPManDevice& d, std::int32_t position, DownloadFile& out, const char* name,
              const char* folder, WindowRef window) {
  std::FILE* file = out.file();
  const DirEntry& entry = d.entries[position];
  // The chain's faults name the file as the player stores it: the target may be a staging
  // name that the user never sees.
  const char* storedName = entry.name;
  const std::int32_t lastBlockBytes = entry.lastBlockBytes;
  // The blocks in the order the entry lists them: its stored list when it was read from the
  // player, else its chain. 0 past the list's end.
  const bool stored = HasStoredList(entry);
  const StoredList& list = entry.list;
  auto listed = [&](std::uint32_t index, std::int32_t previous) -> std::int32_t {
    if (!stored) return index == 0 ? entry.firstBlock : d.blockLinks[previous];
    return static_cast<std::int32_t>(index) < list.length ? d.listWords[list.at + index] : 0;
  };
  std::uint8_t buffer[kMaxBlockBytes];
  std::uint8_t spare[kSectorSpareBytes];  // sector 0's, read with the block anyway
  std::int32_t previous = 0;
  std::int32_t block = listed(0, 0);
  d.progress->BeginFile(window);
  const auto total = static_cast<std::uint32_t>(entry.blockCount > 0 ? entry.blockCount : 0);
  std::uint32_t i = 0;
  for (; i < total; ++i) {
    if (!d.progress->BeforeBlock(i, total)) {
      d.SetError(err::kInterrupted, "%s", err::kInterruptedText);
      out.Abandon();
      return 1;
    }
    // A chain that ends (or leaves the medium) before the entry's last block: block 0 and
    // blocks that no file owns must not end up in the PC file.
    if (block < layout::kFirstDirectoryBlock || block >= d.totalBlocks || block >= kMaxBlocks) {
      d.SetError(err::kCorrupt, err::kChainEndsEarlyFormat, storedName);
      break;
    }
    if (!d.LinkResult(
            RxBlock(d.link, buffer, spare, 0, static_cast<unsigned>(block + d.link.blockOffset))))
      break;
    const bool last = i == total - 1;
    const std::int32_t next = listed(i + 1, block);
    // A list that ends before the file's last block is the chain end's fault, told next.
    const bool endsEarly = next == 0 && i + 1 < total;
    if (!RecordFits(d, spare, i, previous, block, next,
                    BytesInBlock(d, entry, static_cast<std::int32_t>(i)), endsEarly)) {
      d.SetError(err::kCorrupt, err::kForeignBlockFormat, storedName, static_cast<int>(block));
      break;
    }

    const std::size_t bytes =
        static_cast<std::size_t>(last && lastBlockBytes != 0 ? lastBlockBytes : d.link.blockSize);
    if (std::fwrite(buffer, bytes, 1, file) != 1) {
      d.SetError(err::kWriteFailed, err::kWriteFailedFormat, name);
      break;
    }
    previous = block;
    block = next;
  }
  if (i != total) {
    out.Abandon();
    return 0;
  }
  switch (out.Finish()) {
    case DownloadFile::Finished::kDone:
      return 1;
    case DownloadFile::Finished::kCloseFailed:
      d.SetError(err::kWriteFailed, err::kWriteFailedFormat, name);
      return 0;
    case DownloadFile::Finished::kNotReplaced:
      // The folder may have gone while the copy was made.
      TellCannotCreate(d, folder, name);
      return 0;
  }
  return 0;
}

// The download of the entry at position into folder; name is what the messages show. The
// file's name is the stored name's (PlugInFileName): its part after the last backslash, made
// safe for Windows.
int RxEntry(MPManDevice& d, std::int32_t position, const char* name, WindowRef window,
            const char* folder) {
  const DirEntry& entry = d.entries[position];
  char fileName[kPathBytes];
  // A name no file can bear is refused in words for the plug-in's user, who has no rename:
  // code 8 where the directory read found it no file's name, 13 for the plug-in's own rule.
  if (entry.fault.kind == kFaultBadName ||
      PlugInFileName(entry.name, fileName, sizeof fileName) == DownloadName::kUnwritable) {
    char text[sizeof d.errorText];
    d.SetError(entry.fault.kind == kFaultBadName ? err::kCorrupt : err::kOpenFailed, "%s",
               DescribeUnwritableName(entry.name, position, name, text, sizeof text));
    return 0;
  }
  if (!RefuseUnsound(d, position, false)) return 0;
  // A target that does not fit is refused, never cut to some other path.
  char target[kPathBytes];
  const int length = std::snprintf(target, sizeof target, "%s%s", folder, fileName);
  if (length < 0 || length >= kPathBytes) {
    SetErrorFitted(d, err::kOpenFailed, err::kTargetTooLongFormat, name);
    return 0;
  }
  DownloadFile out;
  errno = 0;
  switch (out.Open(target)) {
    case DownloadFile::Opened::kYes:
      break;
    case DownloadFile::Opened::kCannotCreate:
      TellCannotCreate(d, folder, name);
      return 0;
    case DownloadFile::Opened::kNoNameBeside:
      SetErrorFitted(d, err::kOpenFailed, err::kTargetTooLongFormat, name);
      return 0;
  }
  return CopyChain(d, position, out, name, folder, window);
}

bool HoldsEntry(const MPManDevice& d, std::int32_t position) {
  return position >= 0 && position < d.entryCount && position < kMaxEntries;
}

}  // namespace

int RxFile(MPManDevice& device, const char* name, WindowRef window, const char* folder) {
  const char* baseName = BaseName(name);
  const DirEntry* entry = device.FindEntry(baseName);
  if (entry == nullptr) {
    device.SetError(err::kNotPresent, err::kNotPresentFormat, baseName);
    return 0;
  }
  return RxEntry(device, static_cast<std::int32_t>(entry - device.entries), name, window, folder);
}

int RxFileAt(MPManDevice& device, std::int32_t position, WindowRef window, const char* folder) {
  if (!HoldsEntry(device, position)) {
    device.SetError(err::kInvalidPosition, "%s", err::kInvalidPositionText);
    return 0;
  }
  return RxEntry(device, position, device.entries[position].name, window, folder);
}

int RxEntryToFile(MPManDevice& device, std::int32_t position, const char* target,
                  WindowRef window) {
  if (!HoldsEntry(device, position)) {
    device.SetError(err::kInvalidPosition, "%s", err::kInvalidPositionText);
    return 0;
  }
  if (!RefuseUnsound(device, position, true)) return 0;
  DownloadFile out;
  // The caller made the target for this download and replaces its own file with it.
  if (!OpenInPlace(device, out, target, target)) return 0;
  return CopyChain(device, position, out, target, "", window);
}

}  // namespace mpman
