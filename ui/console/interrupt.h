// Ctrl-C as the progress window's Cancel button.
//
// The first SIGINT only notes the press (and says so on stderr); the console user interface
// hands it to the progress window's cancel command at its next DrainEvents, which the
// transfers and the format reach before every block or pass, and once the job has cleaned
// up, the program ends by SIGINT (EndAfterInterrupt). A second SIGINT ends the process at
// once, whatever it is doing; SIGTERM and SIGHUP do the same at once. Each ends by its own
// signal, so that the shell sees 128 + its number and a loop around mpman stops as well
// (a shell goes on with its loop after a program that only exits with 130).
#pragma once

#include <string>

namespace mpman::console {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP. Returns false when the system refuses.
bool InstallInterruptHandler();

// True once for a first press that has not been taken yet.
bool TakeInterrupt();

// Whether Ctrl-C was pressed since the handler was installed, taken or not.
bool Interrupted();

// Ends the program by SIGINT, as the shell expects of a program that stopped on Ctrl-C:
// the default action restored and the signal raised (exit status 130 where SIGINT cannot
// end it).
[[noreturn]] void EndAfterInterrupt();

// Whether a transfer or format is running that a first press can cancel. Outside one (a
// listing, a deletion, the directory write) the job runs to its end, and the notice says so
// instead of promising a cancel that would never come.
void SetCancellable(bool cancellable);

// Whether a progress line is drawn in place on stderr now, so that a notice first ends it
// with a line break; without one (a log, no progress yet) the notice starts a line itself.
void SetLineOpen(bool open);

// The notice of a first press while a job is cancellable, a whole line with its leading
// "\n" and trailing "\n" (a string that lives as long as the program); null: the default,
// "cancelling at the next block". The format, which the player carries out by itself, says
// what a cancel can and cannot stop.
void SetCancelNotice(const char* notice);

// A file and its folder that a quit at once removes first: a download's partial
// file under its temporary name. Empty strings, or a path too long to keep, clear them.
void SetQuitCleanup(const std::string& file, const std::string& folder);

// The lines that SIGTERM and SIGHUP write on stderr before they end the process, whole lines
// with their trailing "\n" (strings that live as long as the program); null: none. mpman
// serve, which runs until it is stopped, says why it stopped.
void SetTerminateNotices(const char* onTerminate, const char* onHangUp);

// A folder of mpman's own that a quit at once removes with everything in it (mpman serve's
// temporary folder); empty, or a path too long to keep, clears it.
void SetQuitFolder(const std::string& folder);

}  // namespace mpman::console
