// How a port is named, by a user (mpman --port) or a settings file ("RIOdevice"): the one
// parser of the three forms, for every host.
//
//   888, 0x378        a base address (decimal or 0x-hex, 1 to 0xFFFD)
//   /dev/parport0     a device node, opened as it is
//   sim:IMAGE[,...]   the player simulator on the image file IMAGE, its options after it
//
// The simulator's options are not looked at here (sim/ reads them); only the image path is
// split off, and resolved against a folder in one place.
#pragma once

#include <string>

namespace mpman {

struct PortArgument {
  enum Kind { kBase, kNode, kSim } kind = kBase;
  int base = 0;         // kBase
  std::string text;     // kNode: the node; kSim: the whole "sim:..." string
  std::string image;    // kSim: the image path as written
  std::string options;  // kSim: what follows the image, from its comma on ("" or ",blocks=512")
};

// False with error (one line, naming the value and the accepted forms) when text is none of
// the three.
bool ParsePortArgument(const std::string& text, PortArgument* port, std::string* error);

// True when text names the simulator ("sim:" at its start).
bool IsSimulatorDevice(const std::string& text);

// path as seen from folder: unchanged when absolute (or when folder is empty), else
// folder + "/" + path. The one place a relative image path is resolved.
std::string ResolvedFrom(const std::string& path, const std::string& folder);

// The "sim:" string of port with its image resolved from folder (ResolvedFrom), options kept.
std::string WithImageFrom(const PortArgument& port, const std::string& folder);

}  // namespace mpman
