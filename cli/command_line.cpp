#include "cli/command_line.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/check_options.h"
#include "cli/help_format.h"
#include "cli/recover_map_options.h"
#include "cli/row_list.h"
#include "cli/usage_error.h"
#include "sim/sim_player.h"

namespace mpman::cli {
namespace {

constexpr const char kDescription[] =
    "mpman feeds an MPMan MP3 player on a PC parallel port: it stores PC files on the player,\n"
    "lists, copies back and deletes what is on it, and initializes (formats) it.";

constexpr const char kMainFooter[] = R"(
Ports (--port P):
  888, 0x378         the port that libieee1284 lists with that base address (through
                     /dev/parportN: membership of the node's group is enough); direct
                     register access with ioperm (root only) when none is listed
  /dev/parport0      that device node, through libieee1284
  sim:IMAGE[,opt=v]  a simulated player on the image file IMAGE; a missing IMAGE is
                     created as a freshly formatted 32 MB player. Options: blocks=N,
                     bad=B+B, spare=N (these three shape a new image only; an image
                     that exists keeps its own, with a warning), busy=READS,
                     format=SECONDS, absent=1, seed=N, flip=P, wfault=P, hsstop=N,
                     failcmd=N, failfrom=N, powercut=N, wlost=B, wfail=B, wcut=B
                     (a write of block B: stored with its answer lost; no write
                     taken from then on; the power cut), rwrong=B, rwrongat=N (the
                     first read of block B's sector 0 delivers its byte N, of 528,
                     wrong, once); geometry=standard is the
                     default, and large=1 (geometry=large, 32 sectors a block) is
                     refused, as mpman speaks the standard geometry only
  The player needs a bidirectional port (PS/2, EPP or ECP mode in the BIOS setup);
  USB printer adapters cannot drive it.

Settings: section [Vornex] of --config FILE, else $XDG_CONFIG_HOME/mpman/VORNEX.INI
(~/.config/mpman/VORNEX.INI), else the defaults:
  RIOport=888        port base used without --port
  RIOdevice=         /dev/parportN or sim:IMAGE[,options] instead of the base
  RIOSPath=          folder that get writes to

Exit status: 0 done; 1 failed, with the reason in one line after "mpman: " on stderr
(check: not sound); 2 usage error; 8 the player could not be used (none answers, the
port or image is in use), nothing done; 130 Ctrl-C, which cancels a transfer at the
next block; a second Ctrl-C quits at once, as SIGTERM does (143).

Example:
  mpman --port sim:player.img put song1.mp3 song2.mp3
  mpman --port sim:player.img ls)";

constexpr const char kGlobalNote[] =
    "\nThe options of mpman (--port, --config, --trace, --quiet) may stand before or after\n"
    "the command; see mpman --help.";

// What the callbacks carry from the words to the options: the rows of get and rm, order's
// rows and mv's row, taken apart once the whole command line is parsed.
struct Scratch {
  std::vector<std::string> rowSpecs;
  std::vector<std::string> orderRows;
  std::string mvRow;
};

// The --port value, checked as far as it can be without touching a port.
std::string CheckPort(const std::string& text) {
  host::PortArgument port;
  std::string error;
  if (!host::ParsePortArgument(text, &port, &error)) return error;
  if (port.kind == host::PortArgument::kSim) {
    sim::SimOptions simOptions;
    if (!sim::ParseSimOptions(port.text, &simOptions, &error)) return error;
    if (simOptions.large) return host::kLargeRefused;
  }
  return {};
}

// A validator without its own word in the help, which names the argument already.
CLI::Validator Silent(CLI::Validator validator) {
  validator.description("");
  return validator;
}

// "put, ls, get, ..., and help", in the order of the help.
std::string CommandNames(CLI::App& app) {
  std::vector<CLI::App*> commands = app.get_subcommands({});
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) names += i + 1 == commands.size() ? " and " : ", ";
    names += commands[i]->get_name();
  }
  return names;
}

// A ROW word: a row list as ParseRowList takes it, or a name or pattern of files.
CLI::Validator RowListCheck() {
  return Silent(CLI::Validator(
      [](std::string& text) {
        if (!host::IsRowListText(text)) return std::string();
        std::vector<int> rows;
        std::string error;
        return host::ParseRowList(text, &rows, &error) ? std::string() : error;
      },
      ""));
}

constexpr const char kRowHelp[] =
    "Rows as ls numbers them (3, 1-3, 1-3,7), names (notes.txt) or patterns ('song*.mp3')";

// --all-matches, for the commands whose ROW may be a name.
void AddAllMatches(CLI::App* command, CliOptions* options) {
  command->add_flag("--all-matches", options->allMatches,
                    "Take every row a name names (without it, a name several rows bear is "
                    "refused)");
}

// ROW... and --all of get and rm: the rows, as numbers, ranges and lists, names or patterns,
// or every row.
void AddRows(CLI::App* command, std::vector<std::string>* specs, CliOptions* options,
             const char* allHelp) {
  command->add_option("ROW", *specs, kRowHelp)->type_name("")->check(RowListCheck());
  command->add_flag("-a,--all", options->allRows, allHelp);
  AddAllMatches(command, options);
}

// Every ROW word in its order, and the numbers among them.
void TakeRowWords(const std::vector<std::string>& marked, CliOptions* options) {
  for (const std::string& given : marked) {
    const std::string spec = Unmarked(given);
    options->rowWords.push_back(spec);
    std::string error;
    if (host::IsRowListText(spec)) host::ParseRowList(spec, &options->rows, &error);
  }
}

// The rows given, once parsed; a usage error when neither rows nor --all, or both, are given.
void TakeRows(const std::vector<std::string>& specs, CliOptions* options) {
  if (specs.empty() == !options->allRows) {
    throw CLI::ValidationError("ROW", specs.empty() ? "give the rows (see mpman ls) or --all"
                                                    : "give the rows or --all, not both");
  }
  TakeRowWords(specs, options);
}

CLI::App* AddCommand(CLI::App& app, const char* name, const char* description,
                     const std::string& footer) {
  CLI::App* command = app.add_subcommand(name, description);
  command->footer(footer + kGlobalNote);
  return command;
}

// --port, --config, --trace, --quiet: before or after the command.
void AddGlobalOptions(CLI::App& app, CliOptions* options) {
  app.add_option("-p,--port", options->port,
                 "The player's port: 888, 0x378, /dev/parport0 or sim:IMAGE[,options] "
                 "(below); default: the settings")
      ->type_name("P")
      ->check(CheckPort);
  // Not checked here: the reading tells a missing file, a folder or a loop of links by its
  // reason, with the exit status of every missing PC file.
  app.add_option("-c,--config", options->config, "Settings file to read instead of the default")
      ->type_name("FILE");
  app.add_option("--trace", options->trace,
                 "Write every register access to FILE: \"out 37A 0C\", \"in 379 78 x120\"")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", options->quiet, "No progress and no summary; errors still shown");
}

// put FILE... [--dry-run]
void AddPut(CLI::App& app, CliOptions* options) {
  CLI::App* put = AddCommand(
      app, "put", "Store PC files on the player, in the order given (they play in that order)",
      "\nBefore anything is written, every file is checked (it exists, can be read, is not\n"
      "empty) and the whole list against the player's 64 entries and the blocks it really\n"
      "has free; a list that cannot be stored whole is refused whole. The player's\n"
      "directory is written only after the last file, so a failure or Ctrl-C leaves it as\n"
      "it was.\n"
      "On a directory that is not sound (see mpman check) put stores nothing: its directory\n"
      "write would free the blocks no file holds, which may be a file mpman recover can\n"
      "still get back. Copy what you need with mpman recover --all first, then mend the\n"
      "directory with mpman check --repair (or mpman rm ROW of the damaged row).\n"
      "A file whose name starts with '-' goes after --: mpman put -- -n.txt\n"
      "put - --name NAME stores what comes on stdin, under NAME.\n"
      "Example: mpman --port sim:player.img put song1.mp3 song2.mp3");
  put->add_option("FILE", options->files, "Files to store; - for stdin (with --name)")
      ->type_name("")
      ->required();
  put->add_flag("-n,--dry-run", options->dryRun,
                "Only check: say whether the files fit, and change nothing");
  put->add_option("--name", options->putName, "The name to store the one file (or stdin) under")
      ->type_name("NAME");
  put->add_flag("--skip-existing", options->skipExisting,
                "Leave out a file the player has already: one of the same name and size");
  put->callback([options] {
    for (std::string& file : options->files) file = Unmarked(file);
    const auto dashes = std::count(options->files.begin(), options->files.end(), "-");
    if (dashes > 1) throw CLI::ValidationError("FILE", "- (stdin) can be given once");
    if (dashes == 1 && options->putName.empty()) {
      throw CLI::ValidationError("FILE", "- (stdin) needs --name NAME, the name to store it under");
    }
    if (!options->putName.empty() && options->files.size() != 1) {
      throw CLI::ValidationError("--name", "--name names one file; give one FILE (or -)");
    }
    options->command = Command::kPut;
  });
}

// ls [--json]
void AddLs(CLI::App& app, CliOptions* options) {
  CLI::App* ls = AddCommand(
      app, "ls", "Show the player's memory and its files, numbered as get and rm take them",
      "\nPrints \"Avail.: N MB\", \"Used: N MB\", \"Remain.: N MB\", then one row per file:\n"
      "its number, its size in bytes, its type (mp3 or ext) and its name; the room left\n"
      "and any warning go to stderr.\n"
      "Example: mpman --port sim:player.img ls -l");
  ls->add_flag("-l,--long", options->longList,
               "Also show each file's blocks and state (ok or damaged)");
  ls->add_flag("--json", options->json,
               "Print the figures and the entries (position, name, size, type, blocks) as JSON");
  ls->callback([options] { options->command = Command::kLs; });
}

// get ROW... | --all [-o DIR] [--no-clobber], and rm ROW... | --all, which share the rows.
void AddGetAndRm(CLI::App& app, CliOptions* options, Scratch* scratch) {
  CLI::App* get =
      AddCommand(app, "get", "Copy files from the player to the PC",
                 "\nEach file is written under a temporary name in the folder and takes its own\n"
                 "name only once it is complete, so a failure or Ctrl-C leaves no partial\n"
                 "file, and a file of the same name stays as it was until then; it is\n"
                 "replaced, unless --no-clobber keeps it. Of two files of one name, the\n"
                 "second is written as NAME-2.EXT.\n"
                 "Example: mpman --port sim:player.img get 1-3,7 -o ~/Music");
  AddRows(get, &scratch->rowSpecs, options, "Copy every file on the player");
  // The folder is checked by get, which can make it (--mkdir).
  get->add_option(
         "-o,--output", options->outputFolder,
         "Folder to write to (default: the RIOSPath setting, else the current folder); - for "
         "stdout (one row)")
      ->type_name("DIR");
  get->add_flag("--mkdir", options->makeFolder, "Make the -o folder (and its parents) if missing");
  get->add_flag("-n,--no-clobber", options->noClobber,
                "Keep a file of the same name in the folder, and do not copy that row");
  get->callback([options, scratch] {
    TakeRows(scratch->rowSpecs, options);
    options->command = Command::kGet;
  });

  CLI::App* rm = AddCommand(app, "rm", "Delete files from the player",
                            "\nThe player's directory is written once, after the last deletion.\n"
                            "rm --all asks first on a terminal, as init does; without one it\n"
                            "needs --yes.\n"
                            "Example: mpman --port sim:player.img rm 2 5-7");
  AddRows(rm, &scratch->rowSpecs, options, "Delete every file on the player");
  rm->add_flag("-y,--yes", options->yes, "With --all: do not ask for confirmation");
  rm->add_flag("-n,--dry-run", options->dryRun,
               "Only show what would be deleted, and change nothing");
  rm->callback([options, scratch] {
    TakeRows(scratch->rowSpecs, options);
    options->command = Command::kRm;
  });
}

// init [--yes]
void AddInit(CLI::App& app, CliOptions* options) {
  CLI::App* init =
      AddCommand(app, "init", "Initialize the player: format its memory, erasing every file on it",
                 "\nOn a terminal mpman asks first, unless --yes is given. The format takes up to\n"
                 "40 seconds; Ctrl-C stops mpman's wait for it, not the player's format, and the\n"
                 "directory is then not written.\n"
                 "Example: mpman --port /dev/parport0 init --yes");
  init->add_flag("-y,--yes", options->yes, "Do not ask for confirmation");
  init->callback([options] { options->command = Command::kInit; });
}

// ports [--json]
void AddPorts(CLI::App& app, CliOptions* options) {
  CLI::App* ports = AddCommand(
      app, "ports",
      "List the parallel ports found, whether they can read their data lines, and whether "
      "you may open them",
      "\nThe ports are those that libieee1284 finds (on Linux: the parport_pc and ppdev\n"
      "modules); each shows its device node and base address, usable with --port.");
  ports->add_flag("--json", options->json,
                  "Print the ports as a JSON array (name, node, base, bidirectional, "
                  "access_problem)");
  ports->callback([options] { options->command = Command::kPorts; });
}

// order ROW...
void AddOrder(CLI::App& app, CliOptions* options, Scratch* scratch) {
  CLI::App* order = AddCommand(
      app, "order", "Set the play order: the rows given first, in that order, then the others",
      "\nThe rows are numbered as ls shows them; ranges and lists as get takes them. The\n"
      "player's directory is written once; when that fails, the old one is written back.\n"
      "Example: mpman --port sim:player.img order 3 1   (row 3 plays first, then row 1)");
  order->add_option("ROW", scratch->orderRows, "Rows in their new order: 3, 1-3, 4,1-2, or names")
      ->type_name("")
      ->required()
      ->check(RowListCheck());
  AddAllMatches(order, options);
  order->add_flag("-n,--dry-run", options->dryRun, "Only show the new order, and change nothing");
  order->callback([options, scratch] {
    TakeRowWords(scratch->orderRows, options);
    for (std::size_t i = 0; i < options->rows.size(); ++i) {
      if (std::find(options->rows.begin(), options->rows.begin() + static_cast<std::ptrdiff_t>(i),
                    options->rows[i]) != options->rows.begin() + static_cast<std::ptrdiff_t>(i)) {
        throw CLI::ValidationError("ROW", "row " + std::to_string(options->rows[i]) +
                                              " is given twice; each row takes one place");
      }
    }
    options->command = Command::kOrder;
  });
}

// mv ROW NAME
void AddMv(CLI::App& app, CliOptions* options, Scratch* scratch) {
  CLI::App* mv = AddCommand(
      app, "mv", "Rename a file on the player",
      "\nThe new name is checked as put makes names: no '/' in it, not . or .., at most\n"
      "235 bytes, and .mp3 kept for an MP3 file (the player stores the type with the\n"
      "file's blocks). The player's directory is written once; when that fails, the old\n"
      "one is written back.\n"
      "Example: mpman --port sim:player.img mv 2 \"Intro.mp3\"");
  mv->add_option("ROW", scratch->mvRow, "The row as ls shows it (1 to 64), or the file's name")
      ->type_name("")
      ->required()
      ->check(RowListCheck());
  mv->add_option("NAME", options->newName, "The new name")->type_name("")->required();
  mv->add_flag("-n,--dry-run", options->dryRun,
               "Only show what would be renamed, and change nothing");
  mv->callback([options, scratch] {
    TakeRowWords({scratch->mvRow}, options);
    if (host::IsRowListText(scratch->mvRow) && options->rows.size() != 1) {
      throw CLI::ValidationError("ROW", "mv renames one row at a time");
    }
    options->command = Command::kMv;
  });
}

// serve [--listen ADDR:PORT] [--open]
void AddServe(CLI::App& app, CliOptions* options) {
  CLI::App* serve = AddCommand(
      app, "serve", "Show the player in a local web page: upload, download, delete, rename, ...",
      "\nListens on 127.0.0.1 (a free port unless --listen gives one) and prints the address\n"
      "to open, with a secret token that every request must carry (a cookie after the first\n"
      "load). One job at a time; its progress reaches every open page. Ctrl-C cancels a job\n"
      "that runs and stops the server. Files pass through a temporary folder, removed on exit\n"
      "(SIGTERM, SIGHUP and a second Ctrl-C included).\n"
      "Example: mpman --port sim:player.img serve --open");
  serve
      ->add_option("--listen", options->listen,
                   "Listen on ADDR:PORT (127.0.0.1:8080, [::1]:8080); an address other than "
                   "loopback lets other machines in, and is warned about")
      ->type_name("ADDR:PORT");
  serve->add_flag("--open", options->openBrowser,
                  "Open the page in the desktop's browser (xdg-open)");
  serve->callback([options] { options->command = Command::kServe; });
}

// The command a mistyped or borrowed word means: "lst" is ls, "del" rm, "format" init. Empty
// when none is near enough to be the one meant.
std::string NearestCommand(CLI::App& app, const std::string& word) {
  // Words of other tools for the same jobs.
  static const struct {
    const char* word;
    const char* command;
  } kBorrowed[] = {
      {"del", "rm"},      {"delete", "rm"}, {"remove", "rm"},    {"erase", "rm"},
      {"format", "init"}, {"list", "ls"},   {"dir", "ls"},       {"upload", "put"},
      {"push", "put"},    {"copy", "put"},  {"download", "get"}, {"pull", "get"},
      {"rename", "mv"},   {"move", "mv"},   {"fsck", "check"},   {"undelete", "recover"}};
  for (const auto& borrowed : kBorrowed) {
    if (word == borrowed.word) return borrowed.command;
  }
  std::string best;
  // One edit for a short word ("lst"), two from five letters on ("recvoer").
  std::size_t bestDistance = word.size() >= 5 ? 3 : 2;
  for (const CLI::App* command : app.get_subcommands({})) {
    const std::size_t distance = EditDistance(word, command->get_name());
    if (distance < bestDistance && distance < command->get_name().size()) {
      bestDistance = distance;
      best = command->get_name();
    }
  }
  return best;
}

// A usage error, told in one line: an unknown command by name, a missing one with the list,
// anything else in mpman's words with the help to read.
int TellParseError(CLI::App& app, const CLI::ParseError& error,
                   const std::vector<std::string>& argv) {
  if (error.get_exit_code() == 0) return app.exit(error) == 0 ? host::kExitOk : host::kExitUsage;
  // A word where the command belongs is a mistyped command more often than anything else.
  std::vector<std::string> left = app.remaining();
  for (std::string& word : left) word = Unmarked(word);
  if (app.get_subcommands().empty() && !left.empty() && left.front()[0] != '-') {
    const std::string nearest = NearestCommand(app, left.front());
    if (!nearest.empty()) {
      std::fprintf(stderr, "mpman: unknown command '%s'; did you mean %s? (mpman %s --help)\n",
                   left.front().c_str(), nearest.c_str(), nearest.c_str());
    } else {
      std::fprintf(stderr, "mpman: unknown command '%s'; the commands are %s (mpman help)\n",
                   left.front().c_str(), CommandNames(app).c_str());
    }
    return host::kExitUsage;
  }
  if (app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&error)) {
    std::fprintf(stderr, "mpman: no command given; the commands are %s (mpman --help)\n",
                 CommandNames(app).c_str());
    return host::kExitUsage;
  }
  std::vector<CLI::App*> parsed = app.get_subcommands();
  const CLI::App* command = parsed.empty() ? nullptr : parsed.back();
  std::fprintf(stderr, "mpman: %s\n", UsageText(app, error, command, argv).c_str());
  return host::kExitUsage;
}

// mpman help [COMMAND]: the help of mpman, or of the command named.
int ShowHelp(CLI::App& app, const std::string& topicName, const std::string& mainHelp) {
  CLI::App* topic = nullptr;
  for (CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == topicName) topic = command;
  }
  if (!topicName.empty() && topic == nullptr) {
    std::fprintf(stderr, "mpman: no command '%s'; the commands are %s (mpman --help)\n",
                 topicName.c_str(), CommandNames(app).c_str());
    return host::kExitUsage;
  }
  std::fputs(topicName.empty() ? mainHelp.c_str() : topic->help("mpman").c_str(), stdout);
  return host::kExitOk;
}

}  // namespace

// The tree and what its options and callbacks write to, at addresses that stay put.
struct CommandLine::Tree {
  CLI::App app{kDescription, "mpman"};
  CLI::App* help = nullptr;
  CliOptions options;
  Scratch scratch;
  std::string helpTopic;

  Tree() {
    // Before the commands are added: each takes its parent's formatter.
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(kMainFooter);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("mpman ") + MPMAN_VERSION);
    // Global options may also follow the command: mpman ls --port sim:player.img
    app.fallthrough();
    AddGlobalOptions(app, &options);
    // In the order --help lists them: the files, then the player, then the rest.
    AddPut(app, &options);
    AddLs(app, &options);
    AddGetAndRm(app, &options, &scratch);
    AddOrder(app, &options, &scratch);
    AddMv(app, &options, &scratch);
    AddInit(app, &options);
    AddCheck(app, &options, kGlobalNote);
    AddRecoverAndMap(app, &options, kGlobalNote);
    AddServe(app, &options);
    AddPorts(app, &options);
    help = app.add_subcommand("help", "Show the help of mpman or of one command");
    help->add_option("COMMAND", helpTopic, "The command to explain")->type_name("");
    help->footer("\nExample: mpman help get");
  }

  int Parse(int argc, const char* const* argv) {
    // What an earlier parse left: CLI11 forgets its own counts and results, the variables
    // are ours to reset.
    options = CliOptions{};
    scratch = Scratch{};
    helpTopic.clear();
    app.clear();

    // Bare mpman: a usage error, told short on stderr as other tools do; --help has the rest.
    if (argc <= 1) {
      std::fprintf(stderr,
                   "Usage: mpman [--port P] COMMAND [ARGUMENTS]\n"
                   "The commands are %s.\n"
                   "mpman --help tells more; mpman help COMMAND, one command.\n",
                   CommandNames(app).c_str());
      return host::kExitUsage;
    }
    // The main help is built only where it can be shown: building it costs more than the
    // parse.
    bool helpWord = false;
    for (int i = 1; i < argc && !helpWord; ++i) helpWord = std::string_view(argv[i]) == "help";
    const std::string mainHelp = helpWord ? app.help() : std::string();
    std::vector<std::string> marked(argv, argv + argc);
    for (std::size_t i = 1; i < marked.size(); ++i) {
      // A word that starts with the mark itself is marked too, so that it comes out whole.
      if (InBrackets(marked[i]) || (!marked[i].empty() && marked[i].front() == kBracketMark)) {
        marked[i].insert(marked[i].begin(), kBracketMark);
      }
    }
    std::vector<const char*> words;
    for (const std::string& word : marked) words.push_back(word.c_str());
    try {
      app.parse(argc, words.data());
    } catch (const CLI::ParseError& error) {
      return TellParseError(app, error, std::vector<std::string>(argv + 1, argv + argc));
    }
    // Single values keep the mark, as CLI11 splits no single value: taken off them all.
    for (std::string* value :
         {&options.port, &options.config, &options.trace, &options.outputFolder, &options.svgFile,
          &options.newName, &options.listen, &options.putName}) {
      *value = Unmarked(*value);
    }
    if (help->parsed()) return ShowHelp(app, helpTopic, mainHelp);
    return -1;
  }
};

CommandLine::CommandLine() : tree_(std::make_unique<Tree>()) {}
CommandLine::~CommandLine() = default;

int CommandLine::Parse(int argc, const char* const* argv, CliOptions* options) {
  const int result = tree_->Parse(argc, argv);
  *options = tree_->options;
  return result;
}

int ParseCommandLine(int argc, const char* const* argv, CliOptions* options) {
  CommandLine line;
  return line.Parse(argc, argv, options);
}

}  // namespace mpman::cli
