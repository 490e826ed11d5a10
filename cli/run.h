// mpman's main: parse the command line, start the session, run the command.
#pragma once

#include "host/run_services.h"

namespace mpman::cli {

// The exit status of mpman for argv.
int Run(int argc, const char* const* argv, host::ServeEntry serve);

}  // namespace mpman::cli
