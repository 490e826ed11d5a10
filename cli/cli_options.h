// What the command line asked for, once parsed.
#pragma once

#include <string>
#include <vector>

namespace mpman::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// check: the player or its directory could not be read, so nothing was checked (fsck's 8,
// an operational error); 1 stays "not sound".
inline constexpr int kExitCheckUnread = 8;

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
  std::vector<std::string> files;  // put
  std::vector<int> rows;           // get, rm: as ls numbers them, from 1 (ROW, ranges undone)
  bool allRows = false;            // get, rm --all
  std::string outputFolder;        // get -o
  bool json = false;               // ls --json
  bool repair = false;             // check --repair
  bool freeUnlisted = false;       // check --repair --free-unlisted
  bool yes = false;                // init --yes
  bool recoverAll = false;         // recover --all (else --deleted)
  bool partial = false;            // recover --partial
  std::string svgFile;             // map --svg
  bool dryRun = false;             // put --dry-run, check --repair --dry-run
  bool noClobber = false;          // get --no-clobber
  std::string newName;             // mv ROW NAME
  std::string listen;              // serve --listen ADDR:PORT; empty: 127.0.0.1, any port
  bool openBrowser = false;        // serve --open

  bool operator==(const CliOptions&) const = default;
};

}  // namespace mpman::cli
