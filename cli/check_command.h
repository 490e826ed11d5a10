// mpman check [--json]
//
// Reads the player's directory as every job does and checks it (device/directory_check.h):
// one line on stdout for each inconsistency found, naming the entries by their row in ls and
// the blocks concerned, or with --json one object for scripts. Writes nothing to the player,
// but with --repair (cli/check_repair.h): then it carries out the plan, shows what it did and
// checks again. Exit 0 when the directory is sound (after the repair), 1 when it is not or
// cannot be read.
#pragma once

#include "cli/session.h"

namespace mpman::cli {

int RunCheck(Session& session);

}  // namespace mpman::cli
