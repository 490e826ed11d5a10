#include "cli/recover_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "cli/console_job.h"
#include "cli/phase_report.h"
#include "cli/read_only_player.h"
#include "cli/transfer_report.h"
#include "host/recover_output.h"
#include "host/status_words.h"
#include "player/recovery.h"
#include "player/stored_directory.h"
#include "player/stored_names.h"

namespace mpman::cli {
namespace {

// Files of one name in the folder are kept: the new one gets the first free "-N" suffix.
constexpr int kMaxSuffix = 99;

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// The first name in folder that no file holds yet: name, then name with -2, -3, ... before
// its extension. Empty when all are taken.
std::string FreeTarget(const std::string& folder, const std::string& name) {
  std::string path = folder + "/" + name;
  if (!Exists(path)) return path;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  for (int n = 2; n <= kMaxSuffix; ++n) {
    path = folder + "/" + name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
    if (!Exists(path)) return path;
  }
  return {};
}

// The stored name as get maps it (one that cannot be a file name here gets a safe one), and
// for a partial file its -partial form.
std::string CopyName(const host::FoundFile& file) {
  char local[player::kNameBytes + 16];
  player::LocalFileName(file.name.c_str(), NAME_MAX, local, sizeof local);
  return file.complete ? std::string(local) : host::PartialName(local);
}

// Reads one chain into a temporary file in folder and gives it its name only once whole, so
// that a failure or Ctrl-C leaves nothing behind. False with file.problem set.
bool WriteChain(player::PlayerSession& player, const player::RecoveryScan& scan,
                const player::RecoveredChain& chain, const std::string& folder,
                ConsoleJob& progress, host::FoundFile& file, bool* readFailed) {
  std::string name = CopyName(file);
  std::string temp = folder + "/.mpman-recover-XXXXXX";
  int descriptor = mkstemp(temp.data());
  if (descriptor < 0) {
    file.problem = "cannot create a file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file for its owner alone; a recovered file gets what any new one would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  close(descriptor);
  progress.Begin(name);
  const player::Result copied = player.CopyRecovered(scan, chain, temp, progress.job());
  if (!copied) {
    file.problem = host::ReasonOf(copied);
    *readFailed = copied.kind == player::StatusKind::kLinkFault;
    unlink(temp.c_str());
    return false;
  }
  // The rename itself refuses a name that is taken (one made since FreeTarget looked is
  // someone's file too): then the next free one. A file system without that refusal gets the
  // plain rename to the name found free.
  std::string target;
  int error = 0;
  for (int attempt = 0; attempt < kMaxSuffix; ++attempt) {
    target = FreeTarget(folder, name);
    if (target.empty()) break;
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      error = 0;
      break;
    }
    error = errno;
    if (error == EINVAL || error == ENOSYS) {
      error = std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
      break;
    }
    if (error != EEXIST) break;
  }
  if (target.empty() || error != 0) {
    file.problem = target.empty() ? "every name from " + name + " to -" +
                                        std::to_string(kMaxSuffix) + " is taken in " + folder
                                  : "cannot name it " + target + ": " + std::strerror(error);
    unlink(temp.c_str());
    return false;
  }
  file.writtenTo = target;
  return true;
}

}  // namespace

int RunRecover(Session& session) {
  const CliOptions& options = session.options();
  const bool everyBlock = options.recoverAll;
  ReadOnlyPlayer player(session);
  if (!player.Open()) return host::kExitFailed;
  const player::DirectoryTable& device = player.player().StoredDirectory();

  std::string problem;
  const player::Status read = player.ReadDirectory(&problem);
  const bool directoryRead = read.ok();
  if (!directoryRead && !everyBlock) {
    // Only a damaged directory is worth going round; a player that stopped answering is not.
    const bool damaged = read.cause == player::StatusKind::kDirectoryCorrupt;
    session.Tell("cannot read the player's directory: " + problem +
                 (damaged ? "; mpman recover --all reads every block without it" : ""));
    return host::kExitFailed;
  }

  auto scan = std::make_unique<player::RecoveryScan>();
  ConsoleJob progress(session);
  // In a log the scan has a line where it begins and one where it is done, as a transfer.
  const std::string phase = everyBlock ? "reading every block" : "reading the blocks no file holds";
  const player::ScanScope scope =
      everyBlock ? player::ScanScope::kEveryBlock : player::ScanScope::kUnaccounted;
  const player::Result scanned = RunPhase(session, progress, phase, [&](const player::Job& job) {
    return player.player().Scan(scope, *scan, job);
  });
  if (scanned.failed()) {
    session.Tell("cannot read the block map: " + host::ReasonOf(scanned));
    return host::kExitFailed;
  }
  const std::string stopped = scan->stoppedAt >= 0 ? player.player().ScanStop().detail : "";
  if (scan->cancelled) {
    session.Tell("recover cancelled; nothing was written");
    return host::kExitFailed;
  }
  if (everyBlock && directoryRead) player.player().MatchLiveEntries(*scan);

  host::RecoveryReport report;
  report.everyBlock = everyBlock;
  report.totalBlocks = scan->totalBlocks;
  report.blockSize = scan->blockSize;
  report.blocksRead = scan->scannedBlocks;
  report.unreadableBlocks = scan->unreadableBlocks;
  report.files = host::FoundFiles(*scan, everyBlock && directoryRead ? &device : nullptr);

  int status = host::kExitOk;
  int written = 0;
  int wanted = 0;
  // Each file copied has its begin and done lines in a log, as a transfer's.
  std::vector<TransferReport::Item> copies;
  for (const host::FoundFile& file : report.files) {
    if (file.complete || options.partial) copies.push_back({CopyName(file), file.bytes});
  }
  TransferReport copyReport(copies);
  if (!options.outputFolder.empty()) session.ui().SetItems(copyReport.Labels(), &copyReport);
  if (!options.outputFolder.empty()) {
    for (std::size_t i = 0; i < report.files.size(); ++i) {
      host::FoundFile& file = report.files[i];
      if (!file.complete && !options.partial) continue;
      ++wanted;
      bool readFailed = false;
      if (WriteChain(player.player(), *scan, scan->chains[i], options.outputFolder, progress, file,
                     &readFailed)) {
        session.ui().FinishItem();
        ++written;
        continue;
      }
      status = host::kExitFailed;
      if (progress.cancelled()) {
        file.problem = "cancelled";
        break;
      }
      // A player that no longer answers fails every file after this one the same slow way.
      if (readFailed) break;
    }
  }
  session.ui().SetItems({}, nullptr);

  std::string text = options.json ? host::RecoveryJson(report) : host::RecoveryText(report);
  bool printed = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0 || !printed) {
    session.Tell(std::string("cannot write the listing: ") + std::strerror(errno));
    return host::kExitFailed;
  }
  if (!stopped.empty()) {
    session.Tell(
        fmt::format("the scan stopped at block {}: {}; the files listed are those "
                    "found below it",
                    scan->stoppedAt, stopped));
    status = host::kExitFailed;
  }
  // The blocks that ended a stopped scan are told by its message already.
  const int unreadable = scan->unreadableBlocks - (stopped.empty() ? 0 : player::kScanGiveUpAfter);
  if (unreadable > 0) {
    session.Tell(
        fmt::format("{} blocks could not be read; files in them are not listed", unreadable));
  }
  if (progress.cancelled()) {
    session.Tell(fmt::format("recover cancelled after {} of {} files", written, wanted));
  } else if (!options.outputFolder.empty() && wanted == 0) {
    session.Summary("nothing copied to " + options.outputFolder);
  } else if (!options.outputFolder.empty()) {
    session.Summary(
        fmt::format("recovered {} of {} files to {}", written, wanted, options.outputFolder));
  }
  std::size_t partial = 0;
  for (const host::FoundFile& file : report.files) partial += file.complete ? 0 : 1;
  if (!options.outputFolder.empty() && !options.partial && partial != 0) {
    session.Summary(fmt::format("{} partial {} not recovered; --partial recovers what is left",
                                partial, partial == 1 ? "file" : "files"));
  }
  return status;
}

}  // namespace mpman::cli
