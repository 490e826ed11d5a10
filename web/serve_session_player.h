// The ServePlayer of `mpman serve` on the core's player session: each call opens the port
// the settings name, opens a session on it (probe and one directory read), runs the job and
// gives the port back, as one mpman command does, so that the player (and a simulated
// player's image) is left as that command leaves it, and nothing of the player is held
// between jobs: another mpman may use it while the page waits, and the next job reads what
// that one left. The only file of serve that knows the
// session's interface.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "player/port.h"
#include "web/serve_player.h"

namespace mpman::web {

// Opens the player's port for one job, for a job that writes to the player or one that only
// reads it; whatever it holds for the job (a simulated image's lock) goes with the port. Null
// when it cannot, with problem set to the reason when the opener has not told it itself.
using PortOpener =
    std::function<std::unique_ptr<player::PortIo>(bool writes, std::string* problem)>;

// portName: the port as the user chose it, for messages ("sim:player.img", "0x378").
std::unique_ptr<ServePlayer> MakeSessionPlayer(PortOpener open, int portBase, Clock& clock,
                                               std::string portName);

}  // namespace mpman::web
