// Ctrl-C as the progress window's Cancel button.
//
// The first SIGINT only notes the press (and says so on stderr); the console user interface
// hands it to the progress window's cancel command at its next DrainEvents, which the
// transfers and the format reach before every block or pass. A second SIGINT ends the
// process at once with status 130, whatever it is doing.
#pragma once

namespace mpman::console {

// Installs the handler for SIGINT. Returns false when the system refuses.
bool InstallInterruptHandler();

// True once for a first press that has not been taken yet.
bool TakeInterrupt();

}  // namespace mpman::console
