#include "cli/check_options.h"

#include <string>

namespace mpman::cli {

void AddCheck(CLI::App& app, CliOptions* options, const char* globalNote) {
  CLI::App* check = app.add_subcommand(
      "check", "Check the player's directory for damage; one line for each problem found");
  check->footer(std::string(R"(
check reads the directory (block 0 and each file's header and info blocks), then the own
record of each file's info block and of every block a file's get would read (one sector of
each: on a full player that takes a while, shown as recover's scan is; Ctrl-C stops it
undecided), and reports every inconsistency, numbering files as ls does:
  loop               a file lists one of its blocks twice
  cross-link         two files list the same block
  beyond-medium      a file lists a block past the end of the memory, or a word that names
                     no block at all (an erased header block's 0xFFFF); the other files
                     still list, download and change
  directory-block    a file lists a directory block (1 to 129) as data
  free-listed-block  a block a file lists is marked free or bad in the block map
  unowned-block      blocks marked used that no file holds
  size-mismatch      a file's blocks do not fit its size
  bad-size           a size of 2 GB or more
  bad-name           a name that is empty, "." or "..", holds a '/', or is longer than the
                     235 bytes the player keeps
  list-head          a file's list does not begin with its own header and info blocks
  misplaced-marker   a file's marker in block 0 is not at its header block
  marker-type        a file's marker gives the other type than its data blocks' map letters
                     or its info block's tag
  info-record        a file's info block (its name and size) names other header, info or
                     first blocks than its list: a list and an info block of two files, as
                     an order or delete cut short leaves them, so that get refuses the file
                     rather than copy one file's bytes under the other's name
  foreign-record     a block a file lists carries the record of another place (another
                     file's block, or one no file holds) or of another count of bytes than
                     the file's size gives it (0 in the empty block after a size that fills
                     its blocks exactly), or a first block whose record names no header
                     block, so that get refuses the file
Without --repair it writes nothing to the player. Exit status 0 when the directory is
sound, 1 when it is not, 8 when the player or its directory cannot be read or the check
was cancelled (nothing was decided).

--repair rebuilds the directory from its rows and the blocks' own records together, so
that every file whose blocks are whole is listed once and downloads byte for byte: what a
directory write cut short (a power cut, a pulled cable) leaves, and damage besides. A row
whose list is a whole chain of records keeps its place; of rows repeating one list (a delete
or an order cut short) the one whose info block describes the file stays; a row whose list
is torn, looping or another file's goes. A whole file no row lists, of which block 0 or a row
still held a block, is listed again, never freed (delete it again if that was meant). Each
file takes its size and type from its records and its name from its row or from an info
block that describes it; where none is left, the name mpman recover gives it
(recovered-NN.bin), told as such. Blocks marked used that hold no file's records are freed;
those of a file with a block missing stay marked used, told with mpman recover -o DIR for
them, until --free-unlisted frees them. It never frees a block of a whole file, prints what
it did and checks again; --dry-run shows it and writes nothing.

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
  check
      ->add_flag("--free-unlisted", options->freeUnlisted,
                 "With --repair: also free the blocks of files with a block missing (copy what "
                 "is left with mpman recover -o DIR first); a whole file is never freed")
      ->needs(repair);
  check
      ->add_flag("--dry-run", options->dryRun,
                 "With --repair: show what it would do, write nothing")
      ->needs(repair);
  check->callback([options] { options->command = Command::kCheck; });
}

}  // namespace mpman::cli
