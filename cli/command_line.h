// The command tree of mpman, with the help text of every command (CLI11).
#pragma once

#include "cli/cli_options.h"

namespace mpman::cli {

// Parses argv into options. Returns -1 when a command should run; otherwise the exit status:
// 0 after --help, kExitUsage after a usage error (told on stderr).
int ParseCommandLine(int argc, const char* const* argv, CliOptions* options);

}  // namespace mpman::cli
