#include "cli/directory_change.h"

#include <fmt/format.h>

#include "host/status_words.h"

namespace mpman::cli {

int ChangeStoredDirectory(Session& session, const ChangeCheck& check, const std::string& what,
                          const ChangeJob& change, const std::function<std::string()>& done,
                          ChangeKind kind) {
  // The check comes with the one directory read.
  player::CheckReport report;
  if (!session.OpenPlayer(&report)) return host::kExitFailed;
  player::PlayerSession& player = session.player();
  std::string problem;
  if (!check(player.Directory(), &problem)) {
    session.Tell(problem + "; nothing was changed");
    return host::kExitFailed;
  }
  if (problem.empty() && kind.preview) {
    const std::string preview = kind.preview();
    session.ClosePlayer();
    const int status = session.ExitStatus(1);
    if (status == host::kExitOk) fmt::print("{}; nothing was changed (--dry-run)\n", preview);
    return status;
  }
  if (!problem.empty()) {
    session.ClosePlayer();
    const int status = session.ExitStatus(1);
    if (status == host::kExitOk) session.Summary(problem + "; nothing was changed");
    return status;
  }
  const player::Result result = change(player);
  bool finished = result.done();
  if (!result && !result.IsDirectoryWriteFailed()) {
    // Refused before anything was written.
    session.Tell(what + ": " + host::ReasonOf(result) + "; nothing was changed");
    return host::kExitFailed;
  }
  if (!result) {
    // The session read the player back.
    session.Tell(host::WriteFailureLine(result));
    finished = result.JobDone();
    if (!finished) session.MarkFailed();
  }
  // The summary is made while the session still holds the new directory.
  const std::string summary = finished ? done() : std::string();
  // A write on a directory that was not sound says whether it is now (a repair checks itself).
  std::string note;
  if (finished && !kind.mends && !report.sound()) {
    player::CheckReport after;
    if (player.Check(&after)) note = host::StillUnsoundNote(after);
  }
  session.ClosePlayer();
  const int status = session.ExitStatus(finished ? 1 : 0);
  if (status == host::kExitOk) session.Summary(summary);
  if (!note.empty()) session.Tell(note);
  return status;
}

}  // namespace mpman::cli
