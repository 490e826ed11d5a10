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

--repair finishes what a directory write cut short (a power cut, a pulled cable) left, and
only where the outcome is certain: a delete whose rows were moving (a row whose list is
the next row's goes, the blocks no row lists are freed but for a whole file in them, see
below), rows whose blocks block 0 still marks free (they are marked used), and rows left
under the marker of the other type (they take their data blocks' type). It never frees a
block a row lists, says what it did, and checks again. Anything else it refuses (a
foreign-record among it: which of the lists the block belongs to has no certain answer),
with the reason; --dry-run shows what it would do and writes nothing. Freed blocks keep
their bytes until a put reuses them, so mpman recover still finds what they held.
Before it frees blocks no row lists, --repair reads them as mpman recover does. If they
hold a whole file, it changes nothing and names the file: an order cut short leaves the
same rows as a delete cut short, and then the file is one still wanted. Copy it with
mpman recover -o DIR (it lists it among the deleted files), then --repair --free-unlisted
frees those blocks; put the file back if it belongs on the player. Blocks holding only a
part of a file, or no file at all (an upload cut short: the file is still on the PC), are
freed without it.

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
                      "Finish a directory write that was cut short, where the outcome is certain");
  check
      ->add_flag("--free-unlisted", options->freeUnlisted,
                 "With --repair: free blocks no row lists even where they hold a whole file "
                 "(copy it with mpman recover -o DIR first)")
      ->needs(repair);
  check
      ->add_flag("--dry-run", options->dryRun,
                 "With --repair: show what it would do, write nothing")
      ->needs(repair);
  check->callback([options] { options->command = Command::kCheck; });
}

}  // namespace mpman::cli
