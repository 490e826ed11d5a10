#include "cli/read_only_player.h"

#include "host/status_words.h"

namespace mpman::cli {

bool ReadOnlyPlayer::Open() {
  const player::Result connected = session_.ConnectPlayer();
  if (connected) return true;
  FailureContext context;
  context.port = session_.options().port;
  session_.Tell(FailureLine(connected, Task::kOpen, context));
  return false;
}

player::Status ReadOnlyPlayer::ReadDirectory(std::string* problem) {
  const player::Status read = session_.player().ReadDirectory();
  if (!read) *problem = ReadFailureWords(read);
  return read;
}

}  // namespace mpman::cli
