/*
 * Defines the two subcommands on the app it is given, and runs nothing itself. Options bind
 * straight to fields of the caller's CliOptions, which the parser fills, and a callback for each
 * subcommand records which of the two was chosen. Bindings and callbacks keep the options pointer,
 * so that object must stay alive until app has finished parsing.
 */
#include "cli/recover_map_options.h"

#include <string>

namespace mpman::cli {

void AddRecoverAndMap(CLI::App& app, CliOptions* options, const char* globalNote) {
  CLI::App* recover = app.add_subcommand(
      "recover", "Find deleted files, or every file of a damaged directory, and copy them back");
  // The raw text is wrapped in std::string so that + can join globalNote to it; globalNote must
  // therefore not be null.
  recover->footer(std::string(R"(
Every data block on the player carries a record of its file: the type, its place in the
file, its neighbours and the bytes it holds. A delete, or a directory write cut short by
a power loss, leaves the data blocks as they were until a later put reuses them, so the
files can be found from those records. recover reads sector 0 of the blocks (some 4,700
register accesses each: about 20 s for a whole 32 MB player on a port of 1 us an access),
lists each file found and, with -o, copies the complete ones into DIR. It never writes to the player, and never replaces a file in DIR: a name
that is taken gets -2, -3, ... before its extension.

A file's name is known when the directory block that once listed it still does, or
(--all) from the row that lists it now with its size and type; otherwise it is
recovered-NN.mp3 or recovered-NN.bin. A file is partial when its chain
of blocks breaks off (a later put reused a block); it is copied, as NAME-partial.EXT,
only with --partial, and holds only the blocks found.

Examples:
  mpman --port sim:player.img recover
  mpman --port sim:player.img recover -o ~/rescued
  mpman --port /dev/parport0 recover --all --partial -o ~/rescued --json)") +
                  globalNote);
  // Bound to no field: giving it changes nothing in options, since recoverAll unset already means
  // this. It exists to be written out, and to clash with --all.
  auto* deleted =
      recover->add_flag("--deleted")
          ->description("Read the blocks that no file on the player holds (the default)");
  auto* all = recover->add_flag(
      "--all", options->recoverAll,
      "Read every block: for a directory that cannot be read (lists the files it still "
      "holds too)");
  // Giving both flags is a parse error in either order, so recoverAll never has to be weighed
  // against an explicit --deleted.
  deleted->excludes(all);
  all->excludes(deleted);
  // A DIR that is missing, or is no directory, is refused while parsing, before the player is
  // touched. The empty description keeps the check's own label out of the help.
  recover
      ->add_option("-o,--output", options->outputFolder,
                   "Copy the complete files found into the folder DIR")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory.description(""));
  recover->add_flag("--partial", options->partial,
                    "With -o, copy partial files too, as far as their blocks go");
  recover->add_flag("--json", options->json, "Print the scan's figures and the files as JSON");
  // The pointer is captured by value, because the callback runs during parsing, after this
  // function and its parameters are gone.
  recover->callback([options] { options->command = Command::kRecover; });

  CLI::App* map = app.add_subcommand(
      "map",
      "Show the player's memory as a picture: one cell per block, each file in its own "
      "colour");
  map->footer(std::string(R"(
One character per block, 64 to a line (fewer on a narrow terminal), each line starting
with its first block number:
  .  free            =  directory area (blocks 0 to 129)    #  bad
  1-9, a-z, A-Z, &, %, $   the data blocks of the file in that row of ls
and the faults mpman check reports: ! a block listed by two files (cross-linked),
@ a block its file lists twice (its chain loops there), ^ file data on a directory
block, ? a block marked used that no file lists (orphaned). Colours on a terminal
(not with NO_COLOR set); plain characters into a pipe or a file.
map reads the player's directory only (block 0 and each file's header block, as
stored), no file data, and writes nothing to it.

Examples:
  mpman --port sim:player.img map
  mpman --port sim:player.img map --svg player.svg
  mpman --port sim:player.img map --svg - | rsvg-convert -o player.png)") +
              globalNote);
  // Takes any text without a check, as the file need not exist yet and - is no file at all.
  map->add_option("--svg", options->svgFile,
                  "Write the picture as a standalone SVG file instead, with a legend and the "
                  "player's figures as its title; - writes it to the standard output")
      ->type_name("FILE");
  map->callback([options] { options->command = Command::kMap; });
}

}  // namespace mpman::cli
