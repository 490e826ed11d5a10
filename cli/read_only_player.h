// The player for mpman's own read-only commands (check, map, recover), which are none of the
// plug-in's three jobs: the session's port, setup and probe, the directory read only when the
// command asks for it, and the port given back when the object goes. Nothing here writes to
// the player.
#pragma once

#include <string>

#include "cli/session.h"
#include "player/player_session.h"

namespace mpman::cli {

class ReadOnlyPlayer {
 public:
  explicit ReadOnlyPlayer(Session& session) : session_(session) {}
  ~ReadOnlyPlayer() { session_.ClosePlayer(); }
  ReadOnlyPlayer(const ReadOnlyPlayer&) = delete;
  ReadOnlyPlayer& operator=(const ReadOnlyPlayer&) = delete;

  // Opens the port and probes the player; false with the failure told ("MPMan not found").
  bool Open();
  // Reads the directory; its status, and when it failed what stopped it in *problem.
  player::Status ReadDirectory(std::string* problem);
  player::PlayerSession& player() { return session_.player(); }

 private:
  Session& session_;
};

}  // namespace mpman::cli
