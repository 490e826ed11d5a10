#include "cli/directory_change.h"

#include "cli/failure_text.h"

namespace mpman::cli {

int ChangeStoredDirectory(Session& session, const ChangeCheck& check, const std::string& what,
                          const ChangeJob& change, const std::function<std::string()>& done) {
  if (!session.OpenPlayer()) return kExitFailed;
  player::PlayerSession& player = session.player();
  std::string problem;
  if (!check(player.Directory(), &problem)) {
    session.Tell(problem + "; nothing was changed");
    return kExitFailed;
  }
  const player::Result result = change(player);
  if (!result && result.undone < 0) {
    // Refused before anything was written.
    session.Tell(what + ": " + ExplainReason(result.message) + "; nothing was changed");
    return kExitFailed;
  }
  if (!result) {
    const std::string reason = ExplainReason(result.message);
    if (result.undone == 1) {
      session.Tell("cannot write the player's directory: " + reason +
                   "; the old one was written back, the player is as it was");
    } else {
      session.Tell("cannot write the player's directory: " + reason +
                   "; writing the old one back failed too (" + ExplainReason(result.undoMessage) +
                   "), so check what the player holds with mpman ls");
    }
    session.MarkFailed();
  }
  // The summary is made while the session still holds the new directory.
  const std::string summary = result ? done() : std::string();
  session.ClosePlayer();
  const int status = session.ExitStatus(result ? 1 : 0);
  if (status == kExitOk) session.Summary(summary);
  return status;
}

}  // namespace mpman::cli
