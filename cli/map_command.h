// mpman map [--svg FILE]
//
// The player's memory as a picture, one cell per block (device/memory_map.h): a grid of
// characters on stdout (coloured on a terminal, fitted to its width), or with --svg a
// standalone SVG file. Reads the directory only, no data block; writes nothing to the
// player.
#pragma once

#include "cli/session.h"

namespace mpman::cli {

int RunMap(Session& session);

}  // namespace mpman::cli
