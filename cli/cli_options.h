// What the command line asked for, once parsed.
#pragma once

#include <string>
#include <vector>

#include "host/exit_status.h"

namespace mpman::cli {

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
