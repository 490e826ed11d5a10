// Changes of the stored directory beyond the contents dialog (order, mv): checked against the
// directory as read, made by the player session in one directory write. When the write
// fails, the session writes the directory as it was read back, so that the player ends as it
// was; what happened is told either way.
#pragma once

#include <functional>
#include <string>

#include "cli/session.h"
#include "player/player_session.h"

namespace mpman::cli {

// Looks at the change before anything is written: false with problem (one line) to refuse it.
using ChangeCheck =
    std::function<bool(const player::DirectoryView& directory, std::string* problem)>;
// Makes the change: the session's result. what names it in a refusal ("cannot reorder").
using ChangeJob = std::function<player::Result(player::PlayerSession& player)>;

// The exit status. done is told (unless --quiet) when the new directory was written.
int ChangeStoredDirectory(Session& session, const ChangeCheck& check, const std::string& what,
                          const ChangeJob& change, const std::function<std::string()>& done);

}  // namespace mpman::cli
