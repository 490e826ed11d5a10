// The command-line definitions and help texts of recover and map, added to mpman's command
// tree by ParseCommandLine.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_options.h"

namespace mpman::cli {

// Adds the commands to app; each footer ends with globalNote.
void AddRecoverAndMap(CLI::App& app, CliOptions* options, const char* globalNote);

}  // namespace mpman::cli
