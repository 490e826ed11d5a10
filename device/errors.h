// The library's error codes and messages, one table for every layer above the link. Operations
// store them in the record's error state (SetError, device/error_state.h) and return 0; the
// link's failures reach them through MPManDevice::LinkResult.
#pragma once

namespace mpman::err {

inline constexpr int kNewFailed = 1;
inline constexpr int kDeviceNotFound = 4;
inline constexpr int kTxRetries = 6;
inline constexpr int kRxRetries = 7;
inline constexpr int kCorrupt = 8;  // also "no free blocks"
inline constexpr int kNotPresent = 9;
inline constexpr int kInvalidPosition = 10;
inline constexpr int kTooManyEntries = 11;
inline constexpr int kNoRoom = 12;
inline constexpr int kOpenFailed = 13;
inline constexpr int kStatFailed = 14;
inline constexpr int kReadFailed = 15;
inline constexpr int kWriteFailed = 16;
inline constexpr int kInterrupted = 17;

inline constexpr const char kNewFailedText[] = "new failed";
inline constexpr const char kDeviceNotFoundText[] = "device not found";
inline constexpr const char kTxRetriesText[] = "too many retries for tx block";
inline constexpr const char kRxRetriesText[] = "too many retries for rx block";
inline constexpr const char kCorruptText[] = "directory corrupt, initialization recommended";
inline constexpr const char kNoFreeBlocksText[] = "no free blocks, initialization recommended";
inline constexpr const char kNotPresentFormat[] = "file '%s' not present on device";
inline constexpr const char kInvalidPositionText[] = "invalid file position";
inline constexpr const char kTooManyEntriesFormat[] =
    "max number of directory entries (%d) already in use";
inline constexpr const char kNoRoomFormat[] = "not enough memory on device to upload '%s'";
inline constexpr const char kOpenReadFormat[] = "unable to open '%s' for read";
inline constexpr const char kOpenWriteFormat[] = "unable to open '%s' for write";
inline constexpr const char kStatFailedFormat[] = "stat() failed for '%s'";
inline constexpr const char kReadFailedFormat[] = "error reading from file '%s'";
inline constexpr const char kWriteFailedFormat[] = "error writing to file '%s'";
inline constexpr const char kInterruptedText[] = "operation interrupted";

// Refusals that keep an upload or a download from losing data. Upload: code kNoRoom for a
// file that cannot be an entry at all, kCorrupt when the new entry's directory blocks already
// hold file data. Download: kOpenFailed for a target that cannot be named, kCorrupt for a
// chain that ends before the entry's last block.
inline constexpr const char kFileTooLargeFormat[] = "file '%s' too large for device";
inline constexpr const char kTooManyBlocksFormat[] =
    "file '%s' needs more than %d blocks, too large for one directory entry";
inline constexpr const char kEntryBlocksInUseFormat[] =
    "directory blocks %d and %d in use by a file, initialization recommended";
inline constexpr const char kTargetTooLongFormat[] = "target path too long for '%s'";
// Why a download's file cannot be created, where the folder is the cause.
inline constexpr const char kFolderMissingFormat[] = "download folder '%s' does not exist";
inline constexpr const char kFolderReadOnlyFormat[] = "download folder '%s' cannot be written to";
inline constexpr const char kChainEndsEarlyFormat[] =
    "file '%s' ends before its last block, initialization recommended";
// Advises the row's own repair, as the reader's refusals of an unsound row do.
inline constexpr const char kForeignBlockFormat[] =
    "file '%s' lists block %d, whose own record places it elsewhere, delete it to repair the "
    "player";

}  // namespace mpman::err
