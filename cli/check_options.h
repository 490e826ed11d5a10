// The command-line definition and help text of check, added to mpman's command tree by
// ParseCommandLine.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_options.h"

namespace mpman::cli {

// Adds the command to app; its footer ends with globalNote.
void AddCheck(CLI::App& app, CliOptions* options, const char* globalNote);

}  // namespace mpman::cli
