#include "cli/read_only_player.h"

#include "cli/failure_text.h"

namespace mpman::cli {

bool ReadOnlyPlayer::Open() {
  const player::Result connected = session_.ConnectPlayer();
  if (connected) return true;
  FailureContext context;
  context.port = session_.options().port;
  session_.Tell(ExplainFailure(connected.message, context));
  return false;
}

bool ReadOnlyPlayer::ReadDirectory(std::string* problem) {
  const player::Result read = session_.player().ReadDirectory();
  if (read) return true;
  // A failed sector read stores no text of its own; the code alone tells the rest.
  const MPManDevice& record = device();
  if (record.GetErrorCode() != 0 && record.GetErrorText()[0] != '\0') {
    *problem = ExplainReason(record.GetErrorText());
  } else {
    *problem = ExplainCode(record.GetErrorCode());
  }
  return false;
}

}  // namespace mpman::cli
