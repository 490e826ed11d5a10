/*
 * Reads the directory of the player, builds a block map from it and puts that out as text or SVG.
 * The steps run from cheap to costly: the --svg name is checked against the session's guard, then
 * the port is opened, the directory read and the map made. The output file is opened last, so a
 * failed read never touches it. Each failure is told where it happens and ends the run.
 */
#include "cli/map_command.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cli/read_only_player.h"
#include "host/map_svg.h"
#include "host/map_text.h"
#include "host/status_words.h"

namespace mpman::cli {
namespace {

constexpr int kDefaultWidth = 80;

// A terminal may report 0 columns when it does not know its width; that falls back to 80 like a
// failed ioctl.
int TerminalWidth() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

// Colours only for a terminal that shows them, and not against the user's NO_COLOR.
bool UseColour() {
  if (isatty(STDOUT_FILENO) != 1) return false;
  // NO_COLOR set to an empty string counts as not set.
  if (const char* no = std::getenv("NO_COLOR"); no != nullptr && no[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

// The refusal of an --svg file that is one the run must not write, before anything is read.
int RefuseHeld(Session& session, const std::string& svgFile, const std::string& held) {
  session.Tell("--svg " + svgFile + " is " + held +
               "; nothing was written: give --svg a file of its own");
  return host::kExitUsage;
}

bool WriteAll(std::FILE* file, const std::string& text) {
  // A short write does not skip the flush, and both must succeed: buffered text may meet a full
  // disk only when it is flushed.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fflush(file) == 0 && written;
}

}  // namespace

int RunMap(Session& session) {
  const std::string& svgFile = session.options().svgFile;
  if (!svgFile.empty() && svgFile != "-") {
    const std::string held = session.guard().Held(svgFile);
    if (!held.empty()) return RefuseHeld(session, svgFile, held);
  }
  // Declared here so that each return below gives the port back through its destructor.
  ReadOnlyPlayer player(session);
  if (!player.Open()) return host::kExitFailed;
  std::string problem;
  // A reference, bound before the directory is read; its rows are used only after ReadDirectory
  // has succeeded.
  const player::DirectoryTable& device = player.player().StoredDirectory();
  const std::int32_t blockSize = player.player().Directory().room.blockSize;
  if (const player::Status read = player.ReadDirectory(&problem); !read) {
    // Only a damaged directory earns the hint, since recover --all still needs a player that
    // answers.
    const bool damaged = read.cause == player::StatusKind::kDirectoryCorrupt;
    session.Tell("cannot read the player's directory: " + problem +
                 (damaged ? "; mpman recover --all finds the files without it" : ""));
    return host::kExitFailed;
  }
  auto map = std::make_unique<player::MemoryMap>();
  if (const player::Status read = player.player().Map(*map); !read) {
    session.Tell("cannot read the player's directory again: " + host::ReadFailureWords(read));
    return host::kExitFailed;
  }

  if (svgFile.empty()) {
    const std::string text =
        host::MapText(*map, device, blockSize,
                      isatty(STDOUT_FILENO) == 1 ? TerminalWidth() : kDefaultWidth, UseColour());
    if (!WriteAll(stdout, text)) {
      session.Tell(std::string("cannot write the map: ") + std::strerror(errno));
      return host::kExitFailed;
    }
    return host::kExitOk;
  }
  const std::string svg = host::MapSvg(*map, device, blockSize);
  // "-" is the standard output, as for most tools that write a file.
  if (svgFile == "-") {
    if (!WriteAll(stdout, svg) || std::fflush(stdout) != 0) {
      session.Tell(std::string("cannot write the map: ") + std::strerror(errno));
      return host::kExitFailed;
    }
    return host::kExitOk;
  }
  std::string held;
  std::FILE* file = host::OpenToWrite(session.guard(), svgFile, &held);
  // The early check ran before the slow reads, so the name is judged again at opening. A null file
  // with held filled in is that refusal; with held empty, errno has the cause.
  if (file == nullptr && !held.empty()) return RefuseHeld(session, svgFile, held);
  if (file == nullptr) {
    session.Tell("cannot write " + svgFile + ": " + std::strerror(errno));
    return host::kExitFailed;
  }
  // Cleared so that a failure which sets no errno is told as EIO below, not under a stale cause.
  errno = 0;
  bool written = WriteAll(file, svg);
  // fclose stands first so that it runs even after a failed write; its own failure counts too, as
  // it may be the first to show.
  written = std::fclose(file) == 0 && written;
  if (!written) {
    session.Tell("cannot write " + svgFile + ": " + std::strerror(errno != 0 ? errno : EIO));
    return host::kExitFailed;
  }
  session.Summary("wrote the map of " + std::to_string(map->totalBlocks) + " blocks to " + svgFile);
  return host::kExitOk;
}

}  // namespace mpman::cli
