// The port a session drives: PortIo, the seam every port backend (link/backends/) and the
// simulator (sim/) implement, handed to the session in SessionOptions::port, not owned.
#pragma once

#include "link/port_io.h"

namespace mpman::player {

using ::mpman::PortIo;

}  // namespace mpman::player
