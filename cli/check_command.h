// mpman check [--json]
//
// Reads the player's directory as every job does and checks it (device/directory_check.h):
// one line on stdout for each inconsistency found, naming the entries by their row in ls and
// the blocks concerned, or with --json one object for scripts. Writes nothing to the player.
// Exit 0 when the directory is sound, 1 when it is not or cannot be read.
#pragma once

#include "cli/session.h"

namespace mpman::cli {

int RunCheck(Session& session);

}  // namespace mpman::cli
