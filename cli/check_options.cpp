/*
 * Declares the check command on a CLI11 tree and ties its flags to the caller's CliOptions. A
 * later parse writes the flags straight into that struct, and the callback records that check was
 * the command chosen; no player is touched here. Two of the flags depend on --repair, so its
 * option is kept in a variable.
 */
#include "cli/check_options.h"

#include <string>

namespace mpman::cli {

// The flags and the callback keep the address in options, so the struct must stay in place as long
// as app may parse. globalNote is copied into the footer and need not outlive the call.
void AddCheck(CLI::App& app, CliOptions* options, const char* globalNote) {
  CLI::App* check = app.add_subcommand(
      "check", "Check the player's directory for damage; one line for each problem found");
  // A reference: what each finding means; the manual tells how check and --repair work.
  check->footer(std::string(R"(
check reads the directory, then one sector of every block a file's get would read
(Ctrl-C stops it undecided), and reports each inconsistency, rows numbered as ls:
  loop               a file lists one of its blocks twice
  cross-link         two files list the same block
  beyond-medium      a file lists a block past the memory's end, or no block
  directory-block    a file lists a directory block (1 to 129) as data
  free-listed-block  a block a file lists is marked free or bad in block 0
  unowned-block      blocks marked used that no file holds
  size-mismatch      a file's blocks do not fit its size
  bad-size           a size of 2 GB or more
  bad-name           a name that is empty, . or .., holds a '/', or is too long
  list-head          a list that does not begin with its file's own blocks
  misplaced-marker   a file's marker in block 0 is not at its header block
  marker-type        a marker of the other type than the file's data blocks
  info-record        an info block that names another file's blocks
  foreign-record     a listed block whose own record places it elsewhere
Exit status: 0 sound, 1 not sound, 8 the player or its directory could not be
read, 130 Ctrl-C. Without --repair nothing is written. --repair rebuilds the
directory from its rows and the blocks' own records, so that every whole file is
listed once; it never frees a block of a whole file, says what it did and checks
again; man mpman tells, under check, what it keeps, lists again and frees.

Examples:
  mpman --port sim:player.img check
  mpman --port /dev/parport0 check --json
  mpman check --repair --dry-run
  mpman recover -o saved && mpman check --repair --free-unlisted)") +
                globalNote);
  check->add_flag("--json", options->json,
                  "Print the findings (kind, row, name, blocks, text) as JSON");
  CLI::Option* repair =
      check->add_flag("--repair", options->repair,
                      "Rebuild the directory from the rows and the blocks' own records: every "
                      "whole file listed once, what is torn dropped");
  // needs makes CLI11 refuse the flag without --repair, so a command line that parses has
  // freeUnlisted set only along with repair.
  check
      ->add_flag("--free-unlisted", options->freeUnlisted,
                 "With --repair: also free the blocks of files with a block missing (copy what "
                 "is left with mpman recover -o DIR first); a whole file is never freed")
      ->needs(repair);
  // put, rm, mv and order set the same dryRun field; a plain check has nothing to hold back.
  check
      ->add_flag("--dry-run", options->dryRun,
                 "With --repair: show what it would do, write nothing")
      ->needs(repair);
  // Captures the pointer by value, as the callback runs during the parse, after this function has
  // returned.
  check->callback([options] { options->command = Command::kCheck; });
}

}  // namespace mpman::cli
