#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include "cli/port_spec.h"
#include "sim/sim_player.h"

namespace mpman::cli {
namespace {

constexpr const char kDescription[] =
    "mpman feeds an MPMan MP3 player on a PC parallel port: it stores PC files on the player,\n"
    "lists, downloads and deletes what is on it, and initializes (formats) it.";

constexpr const char kPortHelp[] =
    "The player's port: a base address (888 or 0x378; the port libieee1284 lists with that "
    "base, else direct access as root), a device node (/dev/parport0), or sim:IMAGE[,options] "
    "for the simulated player (a missing IMAGE is created as a formatted 32 MB player). "
    "Default: the settings file's RIOdevice or RIOport (888)";

constexpr const char kFooter[] =
    "\nSettings: section [Vornex] of --config FILE, else $XDG_CONFIG_HOME/mpman/VORNEX.INI\n"
    "(~/.config/mpman/VORNEX.INI): RIOport=888, RIOdevice=/dev/parport0 or sim:IMAGE,\n"
    "RIOSPath=download folder.\n"
    "Simulator options, after the image: blocks=N, large=1, bad=B+B, busy=READS, format=SECONDS,\n"
    "absent=1, seed=N and faults (see the project's documentation).\n"
    "Exit status: 0 done, 1 failed (the reason follows \"VORNEX Error: \" on stderr), 2 usage "
    "error.\n"
    "Ctrl-C cancels a transfer at the next block; a second Ctrl-C quits at once.";

// The --port value, checked as far as it can be without touching a port.
std::string CheckPort(const std::string& text) {
  PortSpec spec;
  std::string error;
  if (!ParsePortSpec(text, &spec, &error)) return error;
  if (spec.kind == PortSpec::kSim) {
    sim::SimOptions simOptions;
    if (!sim::ParseSimOptions(spec.text, &simOptions, &error)) return "--port: " + error;
  }
  return {};
}

}  // namespace

int ParseCommandLine(int argc, const char* const* argv, CliOptions* options) {
  CLI::App app{kDescription, "mpman"};
  app.footer(kFooter);
  app.require_subcommand(1);
  // Global options may also follow the command: mpman ls --port sim:player.img
  app.fallthrough();

  app.add_option("-p,--port", options->port, kPortHelp)->type_name("P")->check(CheckPort);
  app.add_option("-c,--config", options->config, "Settings file to read instead of the default")
      ->type_name("FILE")
      ->check(CLI::ExistingFile);
  app.add_option("--trace", options->trace,
                 "Write every register access to FILE, one a line (\"out 37A 0C\", "
                 "\"in 379 78 x120\")")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", options->quiet,
               "No progress display and no summary; errors are still shown");

  CLI::App* put = app.add_subcommand(
      "put", "Store PC files on the player, in the order given (they play in that order)");
  put->add_option("FILE", options->files, "Files to store")->required();
  put->callback([options] { options->command = Command::kPut; });

  CLI::App* ls = app.add_subcommand(
      "ls", "Show the player's memory figures and its files, numbered as get and rm take them");
  ls->add_flag("--json", options->json,
               "Print figures and entries (position, name, size, type, blocks) as JSON");
  ls->callback([options] { options->command = Command::kLs; });

  CLI::App* get = app.add_subcommand("get", "Copy files from the player to the PC");
  get->add_option("ROW", options->rows, "Row numbers as ls shows them")
      ->required()
      ->check(CLI::Range(1, 64));
  get->add_option("-o,--output", options->outputFolder,
                  "Folder to write the files to (default: the RIOSPath setting, else the "
                  "current folder); files of the same name are replaced")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory);
  get->callback([options] { options->command = Command::kGet; });

  CLI::App* rm = app.add_subcommand("rm", "Delete files from the player");
  rm->add_option("ROW", options->rows, "Row numbers as ls shows them")
      ->required()
      ->check(CLI::Range(1, 64));
  rm->callback([options] { options->command = Command::kRm; });

  CLI::App* init =
      app.add_subcommand("init",
                         "Initialize the player: format its memory and write an empty directory, "
                         "erasing every file on it");
  init->add_flag("-y,--yes", options->yes, "Do not ask for confirmation");
  init->callback([options] { options->command = Command::kInit; });

  CLI::App* ports = app.add_subcommand(
      "ports",
      "List the parallel ports that libieee1284 finds: device node, base address, "
      "whether they can read their data lines, and whether you may open them");
  ports->callback([options] { options->command = Command::kPorts; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int status = app.exit(error);
    return status == 0 ? kExitOk : kExitUsage;
  }
  return -1;
}

}  // namespace mpman::cli
