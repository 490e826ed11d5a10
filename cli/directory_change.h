// Changes of the stored directory beyond the contents dialog (order, mv, check --repair):
// checked against the directory as read, made by the player session in one directory write.
// When that write fails, the session reads the player back and the user is told what it
// holds.
#pragma once

#include <functional>
#include <string>

#include "cli/session.h"
#include "player/player_session.h"

namespace mpman::cli {

// Looks at the change before anything is written: false with problem (one line) to refuse it;
// true with a problem to say that the directory already is as asked (told, nothing written,
// the job done).
using ChangeCheck =
    std::function<bool(const player::DirectoryView& directory, std::string* problem)>;
// Makes the change: the session's result. what names it in a refusal ("cannot reorder").
using ChangeJob = std::function<player::Result(player::PlayerSession& player)>;

struct ChangeKind {
  ChangeKind() = default;
  explicit ChangeKind(bool mendsIt) : mends(mendsIt) {}

  // A repair (PlayerSession::Repair), which tells what it freed itself.
  bool mends = false;
  // --dry-run: once the check passed, what the change would do (one line, on stdout), and
  // nothing is written.
  std::function<std::string()> preview;
};

// The exit status. done is told (unless --quiet) when the new directory is in place.
int ChangeStoredDirectory(Session& session, const ChangeCheck& check, const std::string& what,
                          const ChangeJob& change, const std::function<std::string()>& done,
                          ChangeKind kind = {});

}  // namespace mpman::cli
