// What the command line asked for, once parsed.
#pragma once

#include <string>
#include <vector>

namespace mpman::cli {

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

enum class Command {
  kNone,
  kPut,
  kLs,
  kGet,
  kRm,
  kInit,
  kPorts,
  kRecover,
  kMap,
  kOrder,
  kMv,
  kCheck,
  kServe
};

struct CliOptions {
  // Global options.
  std::string port;    // --port; empty: the settings
  std::string config;  // --config; empty: the default settings file
  std::string trace;   // --trace; empty: no trace
  bool quiet = false;  // --quiet: no progress, no summary; errors still shown

  Command command = Command::kNone;
  std::vector<std::string> files;     // put
  std::vector<int> rows;              // the ROW words that are numbers, from 1, ranges undone
  std::vector<std::string> rowWords;  // get, rm, order, mv: every ROW word, rows or names
  bool allMatches = false;            // a name several rows bear takes them all
  bool allRows = false;               // get, rm --all
  std::string outputFolder;           // get -o
  bool makeFolder = false;            // get --mkdir
  bool json = false;                  // ls --json
  bool longList = false;              // ls -l
  bool repair = false;                // check --repair
  bool freeUnlisted = false;          // check --repair --free-unlisted
  bool yes = false;                   // init --yes, rm --all --yes
  bool recoverAll = false;            // recover --all (else --deleted)
  bool partial = false;               // recover --partial
  std::string svgFile;                // map --svg
  bool dryRun = false;                // put, rm, mv, order --dry-run, check --repair --dry-run
  bool skipExisting = false;          // put --skip-existing
  std::string putName;                // put --name: the stored name of the one file (or -)
  bool noClobber = false;             // get --no-clobber
  std::string newName;                // mv ROW NAME
  std::string listen;                 // serve --listen ADDR:PORT; empty: 127.0.0.1, any port
  bool openBrowser = false;           // serve --open

  bool operator==(const CliOptions&) const = default;
};

}  // namespace mpman::cli
