// mpman's main: parse the command line, start the session, run the command.
#pragma once

namespace mpman::cli {

// The exit status of mpman for argv.
int Run(int argc, const char* const* argv);

}  // namespace mpman::cli
