/*
 * Opens the player and reads its directory as separate steps, Open first. Open tells its own
 * failure, while ReadDirectory leaves the telling to the caller, who can add advice.
 */
#include "cli/read_only_player.h"

#include "host/status_words.h"

namespace mpman::cli {

bool ReadOnlyPlayer::Open() {
  const player::Result connected = session_.ConnectPlayer();
  if (connected) return true;
  host::FailureContext context;
  context.port = session_.options().port;
  session_.Tell(host::FailureLine(connected, host::Task::kOpen, context));
  return false;
}

player::Status ReadOnlyPlayer::ReadDirectory(std::string* problem) {
  const player::Status read = session_.player().ReadDirectory();
  if (!read) *problem = host::ReadFailureWords(read);
  return read;
}

}  // namespace mpman::cli
