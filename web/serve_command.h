// mpman serve [--listen ADDR:PORT] [--open]
//
// The player in a local web page: listens on 127.0.0.1 (a port the system picks, unless
// --listen names one), prints the address to open with its secret token on stdout, and with
// --open starts the desktop's browser on it (xdg-open). Every job runs on the player that
// --port or the settings name, one at a time. Ctrl-C cancels a job that runs, as it does in
// every command, and stops the server; the temporary folder that held the uploads and
// downloads on their way is removed. Listening on an address other than loopback must be
// asked for with --listen and is warned about.
#pragma once

#include <string>

#include "host/run_services.h"

namespace mpman::web {

int RunServe(host::RunServices& session, const host::ServeRequest& request);

// Splits "ADDR:PORT" ("127.0.0.1:8080", "[::1]:0", "0.0.0.0:8080"). False with problem.
bool ParseListen(const std::string& text, std::string* address, int* port, std::string* problem);

}  // namespace mpman::web
