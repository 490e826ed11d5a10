// Stands in for the parallel port when the plug-in executes the in and out instructions
// itself, as it does on Windows 9x: such an instruction faults in a program of today's
// systems, and a vectored exception handler of the harness carries it out on a simulated
// player instead (the byte forms with the port in DX, which the plug-in's backend uses), then
// resumes after it. Under Wine the harness runs as Windows 98 for this, so that the plug-in
// chooses that backend by the platform's version.
#pragma once

#include <string>

namespace vornex {

// The player: the simulator's "IMAGE[,options]" at port base. False when it cannot be made.
bool EmulatePortInstructions(const std::string& simulator, int base);
// Saves the player and prints "port instructions in=N out=N violations=N" when emulation
// was asked for.
void ReportPortInstructions();

}  // namespace vornex
