// The --port argument: a port base number, a device node or the simulator.
//
//   888, 0x378        a base address (decimal or 0x-hex): the port libieee1284 lists with
//                     that base, else direct register access
//   /dev/parport0     a device node, opened through libieee1284 as it is
//   sim:IMAGE[,...]   the player simulator on the image file IMAGE
#pragma once

#include <string>

namespace mpman::cli {

struct PortArgument {
  enum Kind { kBase, kNode, kSim } kind = kBase;
  int base = 0;      // kBase
  std::string text;  // kNode: the node; kSim: the whole "sim:..." string
};

// False with error (one line, naming the value and the accepted forms) when text is none of
// the three. The simulator's options are not looked at here.
bool ParsePortArgument(const std::string& text, PortArgument* port, std::string* error);

}  // namespace mpman::cli
