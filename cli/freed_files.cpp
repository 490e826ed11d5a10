/*
 * Finds the files that would be lost whole if a repair freed a given set of blocks. The
 * unaccounted blocks are scanned under a progress line, and a scan that fails, is cancelled or
 * stops early ends with kExitCheckUnread. Otherwise complete files lying entirely in the freed
 * blocks are collected, and FileNames lists them for a message.
 */
#include "cli/freed_files.h"

#include <memory>

#include <fmt/format.h>

#include "cli/byte_figures.h"
#include "cli/console_job.h"
#include "cli/contents_output.h"
#include "cli/phase_report.h"
#include "cli/status_words.h"
#include "device/recovery_scan.h"

namespace mpman::cli {
namespace {

// Follows the links from the first block: for 5, 9, 12 with 12 not marked freed the answer is
// false. The block count bounds the walk, so a link leading out of the last block is not judged.
bool WhollyWithin(const RecoveryScan& scan, const RecoveredChain& chain,
                  const std::vector<bool>& freed) {
  std::int32_t block = chain.firstBlock;
  for (std::int32_t i = 0; i < chain.blockCount; ++i) {
    // The range test must precede both lookups, as block also indexes nextInChain below.
    if (block <= 0 || block >= static_cast<std::int32_t>(freed.size()) || !freed[block]) {
      return false;
    }
    block = scan.nextInChain[block];
  }
  return true;
}

}  // namespace

int WholeFilesIn(Session& session, ReadOnlyPlayer& player, const std::vector<bool>& freed,
                 std::vector<FoundFile>* whole) {
  // Cleared first, so the caller finds an empty list after every early return.
  whole->clear();
  auto scan = std::make_unique<RecoveryScan>();
  ConsoleJob progress(session);
  const std::string phase = "reading the blocks no file holds";
  const player::Result scanned = RunPhase(session, progress, phase, [&](const player::Job& job) {
    return player.player().Scan(ScanScope::kUnaccounted, *scan, job);
  });
  if (scanned.failed()) {
    session.Tell("cannot read the block map: " + ReasonOf(scanned));
    return kExitCheckUnread;
  }
  if (scan->cancelled) {
    session.Tell(
        "check --repair cancelled while it read the blocks it would free: nothing was written");
    return kExitCheckUnread;
  }
  // Chains above the block where the player went silent are not known: none is freed blind.
  if (scan->stoppedAt >= 0) {
    session.Tell(fmt::format(
        "cannot read the blocks --repair would free: the player stopped answering at block {} "
        "({}); nothing was written",
        scan->stoppedAt, player.player().ScanStop().detail));
    return kExitCheckUnread;
  }
  const std::vector<FoundFile> files = FoundFiles(*scan);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Relies on FoundFiles giving one entry per chain in the same order. Files left out are no
    // error: the list may be empty with kExitOk.
    if (files[i].complete && WhollyWithin(*scan, scan->chains[i], freed)) {
      whole->push_back(files[i]);
    }
  }
  return kExitOk;
}

std::string FileNames(const std::vector<FoundFile>& files) {
  std::string names;
  for (const FoundFile& file : files) {
    names += fmt::format("{}{} ({} bytes)", names.empty() ? "" : ", ", EscapeControls(file.name),
                         Grouped(file.bytes));
  }
  return names;
}

}  // namespace mpman::cli
