#include "cli/check_options.h"

#include <string>

namespace mpman::cli {

void AddCheck(CLI::App& app, CliOptions* options, const char* globalNote) {
  CLI::App* check = app.add_subcommand(
      "check", "Check the player's directory for damage; one line for each problem found");
  check->footer(std::string(R"(
check reads the directory (block 0 and each file's header and info blocks) and reports
every inconsistency, numbering files as ls does:
  loop               a file lists one of its blocks twice
  cross-link         two files list the same block
  beyond-medium      a file lists a block past the end of the memory
  directory-block    a file lists a directory block (1 to 129) as data
  free-listed-block  a block a file lists is marked free in the block map
  unowned-block      blocks marked used that no file holds
  size-mismatch      a file's blocks do not fit its size
  bad-size           a size of 2 GB or more
  bad-name           a name that is empty, "." or "..", holds a '/', or is longer than the
                     235 bytes the player keeps
  list-head          a file's list does not begin with its own header and info blocks
  misplaced-marker   a file's marker in block 0 is not at its header block
It writes nothing to the player. Exit status 0 when the directory is sound, 1 when it
is not, 8 when the player or its directory cannot be read (nothing was checked).

Examples:
  mpman --port sim:player.img check
  mpman --port /dev/parport0 check --json)") +
                globalNote);
  check->add_flag("--json", options->json,
                  "Print the findings (kind, row, name, blocks, text) as JSON");
  check->callback([options] { options->command = Command::kCheck; });
}

}  // namespace mpman::cli
