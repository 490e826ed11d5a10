// What the plug-in's modes and its contents dialog take of a session beyond its public calls.
//
// They keep the order of their own steps as the plug-in has always taken them: the session
// stands on the record of the call (the modes keep it process-wide), files go into the
// in-memory directory one at a time between the host's figures, the directory is written when
// the mode says so, a delete is made in memory before its write, the download goes into a
// folder under the entry's own name, the format is followed by the mode's own write. No other
// host needs any of it: only entry/ and ui/ include this header (scripts/check-includes.sh
// holds the rest of the tree to that), and the tests.
#pragma once

#include <cstdint>
#include <memory>

#include "device/mpman_device.h"
#include "player/player_session.h"

namespace mpman::player {

class ModeAccess {
 public:
  // A session on record, which it does not own; port and clock as for a session's own.
  static std::unique_ptr<PlayerSession> OnRecord(MPManDevice& record, PortIo* port, Clock& clock) {
    return std::unique_ptr<PlayerSession>(new PlayerSession(record, port, clock));
  }
  // The record behind the session.
  static MPManDevice& Record(PlayerSession& session) { return *session.device_; }
  // One file into the in-memory directory (TxFile), nothing written yet.
  static Result AddFile(PlayerSession& session, const UploadItem& item, const Job& job,
                        std::int32_t index, std::int32_t count) {
    return session.AddFile(item, job, index, count);
  }
  // Writes the in-memory directory (TxDirectory), read back after a failure as every
  // directory write of the session is.
  static Result WriteDirectory(PlayerSession& session) { return session.WriteDirectory(); }
  // Deletes the entry at position in memory only (DeleteEntryAt).
  static Result DeleteInMemory(PlayerSession& session, std::int32_t position) {
    return session.DeleteInMemory(position);
  }
  // The plug-in's download: into folder + the entry's name, the folder's own separator kept
  // as given; a cancel is kCancelled, and the partial file stays where the plug-in's download
  // left it.
  static Result DownloadInto(PlayerSession& session, std::int32_t position, const char* folder,
                             const Job& job) {
    return session.DownloadInto(position, folder, job);
  }
  // Formats the player and reads the fresh directory (Initialize), without the write.
  static Result FormatOnly(PlayerSession& session, const Job& job) {
    return session.FormatOnly(job);
  }
};

}  // namespace mpman::player
