// Status: what a call of the player session tells its host, one small value.
//
// A status is ok, or it names one kind of failure with the fields that belong to it: the
// entry and block concerned, the PC path, the stored name, counts. Hosts word their own
// messages from the kind and the fields and never read meaning out of message: that is the
// core's own text (what the plug-in puts into its message boxes, "too many retries for tx
// block", "unable to open '/a.mp3' for read"), kept so that the plug-in shows it byte for
// byte, and ToString() for a log.
//
//   player::Status stored = session.Upload(items, job);
//   if (stored.ok()) ...
//   else if (stored.IsCancelled()) ...                    // nothing was stored
//   else if (stored.kind == player::StatusKind::kNoRoom) ... stored.count, stored.limit ...
//   else if (stored.IsDirectoryWriteFailed())             // the file data went, the directory
//     switch (stored.readBack) { ... }                    //   write did not: what it holds
//
// Made by one factory per kind; free of cost when all is well (an empty string, no heap).
#pragma once

#include <cstdint>
#include <string>

namespace mpman::player {

enum class StatusKind : std::uint8_t {
  kOk,
  kCancelled,             // the job's cancel token was set; what it had not finished is undone
  kPortUnavailable,       // no backend reaches the port ("MPMan setup failed")
  kPlayerAbsent,          // the probe went unanswered: no player, off, or the cable
  kNotConnected,          // a call before Connect or after Close
  kTimeout,               // the player stopped answering in the middle of a job
  kLinkFault,             // a block could not be read without errors in 8 attempts
  kVerifyFailed,          // a block written was not confirmed in 8 attempts
  kDirectoryUnreadable,   // the directory read failed; cause says why (kTimeout, ...)
  kDirectoryCorrupt,      // the directory cannot be used as it stands (code 8)
  kDirectoryNotSound,     // an upload refused: the check has findings; detail names one
  kEntryDamaged,          // entry's blocks cannot be trusted; a download refuses it
  kNoRoom,                // the files need count data blocks, limit are free (name: first misfit)
  kTooManyEntries,        // count entries would be made, limit (64) is the most
  kTooLargeForOneEntry,   // name needs count blocks, one entry lists limit at most
  kNameRefused,           // a name that cannot be stored (entry: its row; detail: why)
  kPcFileUnreadable,      // the PC file at path cannot be read (detail: why, when known)
  kPcFileChanged,         // the PC file at path could not be read to its end
  kPcTargetUnwritable,    // the PC file at path cannot be made or written
  kInvalidPosition,       // no entry at that position, or one named twice
  kNoMemory,              // the core could not allocate its buffers
  kDirectoryWriteFailed,  // the job's directory write failed (cause); readBack: what it holds
};

// What reading the player back after a failed directory write found.
enum class ReadBack : std::uint8_t {
  kNotRead,   // no directory write failed
  kOld,       // the directory before the job: nothing changed
  kNew,       // the job's directory: only the confirmation was lost, the job is done
  kNeither,   // something else: a directory to check and mend
  kNoAnswer,  // the player did not answer the read-back
};

struct Status {
  StatusKind kind = StatusKind::kOk;
  std::int32_t code = 0;    // the core's error code (device/errors.h), 0 when there is none
  std::string message;      // the core's own text, as the plug-in shows it
  std::int32_t entry = -1;  // the position concerned, from 0
  std::int32_t block = -1;  // the block concerned (first of a run)
  std::int32_t lastBlock = -1;
  std::string name;        // a stored name, or the name a file was to get
  std::string path;        // a PC path
  std::string detail;      // a finding's or a refusal's own words, without the kind's
  std::int64_t count = 0;  // what was needed or found (blocks, entries, findings)
  std::int64_t limit = 0;  // what there is room for
  // kDirectoryWriteFailed, kDirectoryUnreadable: the failure beneath (kTimeout,
  // kVerifyFailed, ...). kDirectoryNotSound: the finding kind named (device/directory_check.h).
  StatusKind cause = StatusKind::kOk;
  std::int32_t findingKind = 0;
  ReadBack readBack = ReadBack::kNotRead;  // kDirectoryWriteFailed
  bool restored = false;       // readBack kOld because the old directory was written back
  bool restoreFailed = false;  // that write was tried and failed too
  StatusKind restoreCause = StatusKind::kOk;  // why it failed

  // --- Factories -------------------------------------------------------------------------
  static Status Ok() { return {}; }
  static Status Of(StatusKind kind, std::int32_t code, std::string message);
  static Status Cancelled(std::int32_t code, std::string message);

  // --- Asked -----------------------------------------------------------------------------
  bool ok() const { return kind == StatusKind::kOk; }
  bool IsCancelled() const { return kind == StatusKind::kCancelled; }
  bool IsPlayerAbsent() const { return kind == StatusKind::kPlayerAbsent; }
  bool IsPortUnavailable() const { return kind == StatusKind::kPortUnavailable; }
  bool IsDirectoryNotSound() const { return kind == StatusKind::kDirectoryNotSound; }
  bool IsDirectoryWriteFailed() const { return kind == StatusKind::kDirectoryWriteFailed; }
  // The player stopped answering (itself, or beneath a directory read or write).
  bool IsTimeout() const { return kind == StatusKind::kTimeout || cause == StatusKind::kTimeout; }
  // The job is done after all: ok, or a directory write whose read-back shows it in place.
  bool JobDone() const { return ok() || (IsDirectoryWriteFailed() && readBack == ReadBack::kNew); }

  // The words of the session's own older interface: done, failed, cancelled.
  bool done() const { return ok(); }
  bool failed() const { return !ok() && !IsCancelled(); }
  bool cancelled() const { return IsCancelled(); }
  explicit operator bool() const { return ok(); }

  // One line for a log: "directory-write-failed (timeout, read back: no answer): too many
  // retries for tx block".
  std::string ToString() const;
};

// The job's result: its status; the values it yields come through its out-parameters.
using Result = Status;

// "no-room", "timeout", ...: stable names, for logs and JSON.
const char* KindName(StatusKind kind);
const char* ReadBackName(ReadBack state);

}  // namespace mpman::player
