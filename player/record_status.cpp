/*
 * Turns the error code a device record holds into a StatusKind. StatusOfRecord reads code and text
 * from the record and has KindOfCode choose the kind, so the code itself travels on beside it in
 * the Status. The side decides the kind for two codes only, kCorrupt and kOpenFailed; for them
 * kPlayer and kPcSource count alike.
 */
#include "player/record_status.h"

#include "device/errors.h"

namespace mpman::player {

StatusKind KindOfCode(std::int32_t code, RecordSide side) {
  switch (code) {
    case 0:  // a sector read stores no code: the player did not answer in time
    case err::kDeviceNotFound:
      return StatusKind::kTimeout;
    case err::kNewFailed:
      return StatusKind::kNoMemory;
    case err::kTxRetries:
      return StatusKind::kVerifyFailed;
    case err::kRxRetries:
      return StatusKind::kLinkFault;
    case err::kCorrupt:
      // While a PC file is being written the damage is put down to the entry copied out, otherwise
      // to the directory.
      return side == RecordSide::kPcTarget ? StatusKind::kEntryDamaged
                                           : StatusKind::kDirectoryCorrupt;
    case err::kNotPresent:
    case err::kInvalidPosition:
      return StatusKind::kInvalidPosition;
    case err::kTooManyEntries:
      return StatusKind::kTooManyEntries;
    case err::kNoRoom:
      return StatusKind::kNoRoom;
    case err::kOpenFailed:
      return side == RecordSide::kPcTarget ? StatusKind::kPcTargetUnwritable
                                           : StatusKind::kPcFileUnreadable;
    case err::kStatFailed:
      return StatusKind::kPcFileUnreadable;
    case err::kReadFailed:
      return StatusKind::kPcFileChanged;
    case err::kWriteFailed:
      return StatusKind::kPcTargetUnwritable;
    case err::kInterrupted:
      return StatusKind::kCancelled;
    default:
      // An unlisted code still gets a failing kind, never kOk.
      return StatusKind::kLinkFault;
  }
}

Status StatusOfRecord(const MPManDevice& record, RecordSide side) {
  return Status::Of(KindOfCode(record.GetErrorCode(), side), record.GetErrorCode(),
                    record.GetErrorText());
}

}  // namespace mpman::player
