// The library's error codes and messages, one table for every layer. Operations store them
// with MPManDevice::SetError and return 0.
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

}  // namespace mpman::err
