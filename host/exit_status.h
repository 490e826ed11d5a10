// The exit statuses of mpman, the command line's and mpman serve's alike.
#pragma once

namespace mpman::host {

// The exit status of every command, one table for all (the manual's EXIT STATUS):
//   0    done (check: the directory is sound)
//   1    failed: the job was tried, or refused for what is on the player or the PC (a file
//        that does not fit or cannot be read, a row or name not on the player, a missing
//        folder, a question answered no; check: the directory is not sound)
//   2    usage: the command line itself is wrong (an unknown command or option, a row
//        outside 1 to 64, a row given twice to order, a missing argument)
//   8    the player could not be used, so nothing was done: no player answered, the port
//        or the simulated image is in use, the directory could not be read (check: whether
//        it is sound is not known)
//   130  Ctrl-C, after its cleanup (mpman ends by SIGINT, so that a shell loop stops too);
//        SIGTERM 143 and SIGHUP 129 likewise
//   141  get -o - whose reader stopped reading (| head), as cat's 128 + SIGPIPE
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnusable = 8;
inline constexpr int kExitPipeClosed = 141;
// check's name for it: nothing was checked.
inline constexpr int kExitCheckUnread = kExitUnusable;

}  // namespace mpman::host
