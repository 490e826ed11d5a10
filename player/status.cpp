/*
 * Builds Status values and turns them into words. Of fills kind, code and message and leaves every
 * other field at its default, so a caller adds entry, path, cause and the like afterwards.
 * KindName and ReadBackName give fixed strings, which ToString joins with the message into one log
 * line.
 */
#include "player/status.h"

namespace mpman::player {

Status Status::Of(StatusKind kind, std::int32_t code, std::string message) {
  Status status;
  status.kind = kind;
  status.code = code;
  status.message = std::move(message);
  return status;
}

Status Status::Cancelled(std::int32_t code, std::string message) {
  return Of(StatusKind::kCancelled, code, std::move(message));
}

const char* KindName(StatusKind kind) {
  switch (kind) {
    case StatusKind::kOk:
      return "ok";
    case StatusKind::kCancelled:
      return "cancelled";
    case StatusKind::kPortUnavailable:
      return "port-unavailable";
    case StatusKind::kPlayerAbsent:
      return "player-absent";
    case StatusKind::kNotConnected:
      return "not-connected";
    case StatusKind::kTimeout:
      return "timeout";
    case StatusKind::kLinkFault:
      return "link-fault";
    case StatusKind::kVerifyFailed:
      return "verify-failed";
    case StatusKind::kDirectoryUnreadable:
      return "directory-unreadable";
    case StatusKind::kDirectoryCorrupt:
      return "directory-corrupt";
    case StatusKind::kDirectoryNotSound:
      return "directory-not-sound";
    case StatusKind::kEntryDamaged:
      return "entry-damaged";
    case StatusKind::kNoRoom:
      return "no-room";
    case StatusKind::kTooManyEntries:
      return "too-many-entries";
    case StatusKind::kTooLargeForOneEntry:
      return "too-large-for-one-entry";
    case StatusKind::kNameRefused:
      return "name-refused";
    case StatusKind::kPcFileUnreadable:
      return "pc-file-unreadable";
    case StatusKind::kPcFileChanged:
      return "pc-file-changed";
    case StatusKind::kPcTargetUnwritable:
      return "pc-target-unwritable";
    case StatusKind::kInvalidPosition:
      return "invalid-position";
    case StatusKind::kNoMemory:
      return "no-memory";
    case StatusKind::kDirectoryWriteFailed:
      return "directory-write-failed";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from a number.
  return "unknown";
}

const char* ReadBackName(ReadBack state) {
  switch (state) {
    case ReadBack::kNotRead:
      return "not read";
    case ReadBack::kOld:
      return "old";
    case ReadBack::kNew:
      return "new";
    case ReadBack::kNeither:
      return "neither";
    case ReadBack::kNoAnswer:
      return "no answer";
  }
  return "unknown";
}

// Kind kDirectoryWriteFailed with cause kTimeout, readBack kOld and restored set gives
// "directory-write-failed (timeout, read back: old, written back)", then a colon and the message
// if there is one. The numeric code and restoreFailed do not appear.
std::string Status::ToString() const {
  std::string text = KindName(kind);
  // Either field opens the bracket, and the comma goes in only when both are set; without a cause
  // it reads "(read back: new)".
  if (cause != StatusKind::kOk || readBack != ReadBack::kNotRead) {
    text += " (";
    if (cause != StatusKind::kOk) text += KindName(cause);
    if (readBack != ReadBack::kNotRead) {
      if (cause != StatusKind::kOk) text += ", ";
      text += std::string("read back: ") + ReadBackName(readBack);
      if (restored) text += ", written back";
    }
    text += ")";
  }
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace mpman::player
