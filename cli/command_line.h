// The command tree of mpman, with the help text of every command (CLI11).
#pragma once

#include <memory>

#include "cli/cli_options.h"

namespace mpman::cli {

// Parses argv into options, filled from fresh ones. Returns -1 when a command should run;
// otherwise the exit status: 0 after --help, kExitUsage after a usage error (told on stderr).
int ParseCommandLine(int argc, const char* const* argv, CliOptions* options);

// The same tree, built once and parsed again and again: each Parse starts from fresh options
// and gives what ParseCommandLine gives for those words. Building the tree, with its help
// texts, costs far more than a parse.
class CommandLine {
 public:
  CommandLine();
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  int Parse(int argc, const char* const* argv, CliOptions* options);

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
};

}  // namespace mpman::cli
