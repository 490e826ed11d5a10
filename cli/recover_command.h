// mpman recover [--deleted | --all] [-o DIR] [--partial] [--json]
//
// Finds files from their data blocks' own records (device/recovery_scan.h): those of
// deleted entries (the blocks the directory does not hold, the default), or every file on a
// player whose directory cannot be read (--all). Lists what it found; with -o DIR it reads
// the complete ones (and with --partial the partial ones) into files in DIR, never
// replacing a file there. Never writes to the player.
#pragma once

#include "cli/session.h"

namespace mpman::cli {

int RunRecover(Session& session);

}  // namespace mpman::cli
