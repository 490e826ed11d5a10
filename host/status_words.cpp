/*
 * Turns the status of a failed job, and the results of the upload and directory checks, into the
 * sentences a user reads. FailureLine is the way in for a failed job: it settles an absent player,
 * a port that does not open and directory failures first, and only then words the rest by task.
 * Beneath it ReasonOf adds file names from the status and falls back on ReasonWords, which needs
 * the kind alone. A failed directory write goes to WriteFailureLine, which weighs the cause, the
 * read-back and the write-back of the old directory together. Nothing is kept between calls.
 */
#include "host/status_words.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "device/errors.h"
#include "host/byte_figures.h"
#include "host/name_rule.h"
#include "player/check_findings.h"

namespace mpman::host {
namespace {

using player::ReadBack;
using player::StatusKind;

// Bare words, as each use puts its own parentheses around them. Being a char array, it cannot be
// added to a literal directly, which is why the literals before it are made std::string first.
constexpr const char kLinkAdvice[] = "check the cable and the port's bidirectional mode";

// What to run on a directory that is neither the old one nor the new one.
std::string NeitherAdvice() {
  // Begins with a colon because it is glued straight onto a finished clause, both in StateWords
  // and in WriteFailureLine.
  return ": mpman check tells what is wrong, mpman check --repair mends it, mpman recover --all "
         "copies the files without it";
}

// The line's tail for a read-back's finding, beginning "; ".
std::string StateWords(ReadBack state) {
  switch (state) {
    case ReadBack::kNew:
      return "; but reading it back shows the new directory in place: the job is done";
    case ReadBack::kOld:
      return "; reading it back shows the old directory: nothing was changed";
    case ReadBack::kNeither:
      return "; reading it back shows neither the old directory nor the new one" + NeitherAdvice();
    case ReadBack::kNoAnswer:
    case ReadBack::kNotRead:
      break;
  }
  return "; the player did not answer when its directory was read back: once it does, mpman "
         "check tells what it holds";
}

}  // namespace

// Takes only the kind, so that it serves a nested cause or restoreCause as well, for which there
// is no path or code of its own. A kind without words here comes out as player::KindName.
std::string ReasonWords(StatusKind kind) {
  switch (kind) {
    case StatusKind::kVerifyFailed:
      // The same failure for a block that read back wrong and for one the player never
      // confirmed: the words fit both.
      return std::string("a block written to the player was not confirmed in 8 attempts (") +
             kLinkAdvice + ")";
    case StatusKind::kLinkFault:
      return std::string(
                 "a block could not be read from the player without errors in 8 attempts (") +
             kLinkAdvice + ")";
    case StatusKind::kCancelled:
      return "cancelled";
    case StatusKind::kTimeout:
      return "the player stopped answering";
    case StatusKind::kDirectoryCorrupt:
    case StatusKind::kDirectoryUnreadable:
      return "the player's directory is damaged";
    case StatusKind::kNoMemory:
      return "mpman ran out of memory";
    default:
      return player::KindName(kind);
  }
}

std::string ReasonOf(const player::Status& status) {
  // The path wins over the name. Both may be empty, which kNoRoom below tests before it builds its
  // sentence.
  const std::string path = !status.path.empty() ? status.path : status.name;
  switch (status.kind) {
    case StatusKind::kDirectoryUnreadable:
      // A cause of kOk means that nothing deeper was recorded, so the directory itself is blamed.
      // Passed on as it is, kOk would reach the default of ReasonWords and its kind name would be
      // printed as the reason.
      return ReasonWords(status.cause == StatusKind::kOk ? StatusKind::kDirectoryCorrupt
                                                         : status.cause);
    case StatusKind::kDirectoryCorrupt:
      // The upload found its new entry's directory blocks holding file data.
      return status.block >= 0
                 ? "the player's directory is damaged: file data lies on its directory blocks"
                 : ReasonWords(status.kind);
    case StatusKind::kNoRoom:
      return path.empty() ? std::string("the player has no free block left")
                          : "not enough room on the player for " + path;
    case StatusKind::kTooManyEntries:
      return path + " would be a 65th file; the player holds 64 at most";
    case StatusKind::kInvalidPosition:
      // One kind covers two failures, told apart by the code. The missing entry is told by
      // status.name, since path would prefer status.path whenever that is set.
      return status.code == err::kNotPresent ? status.name + " is not on the player"
                                             : "a row was named twice or is not there";
    case StatusKind::kPcFileUnreadable:
      return "cannot read " + path;
    case StatusKind::kPcFileChanged:
      return path + " could not be read to its end (did it change meanwhile?)";
    case StatusKind::kPcTargetUnwritable:
      // Only kWriteFailed speaks of a file that was being written; every other code is told as a
      // failure to create it.
      return status.code == err::kWriteFailed ? "cannot write " + path + " (is the disk full?)"
                                              : "cannot create " + path;
    case StatusKind::kEntryDamaged:
    case StatusKind::kNameRefused:
      // The core's description of the damage, or the rule the name breaks.
      return !status.detail.empty() ? status.detail : status.message;
    case StatusKind::kDirectoryWriteFailed:
      // Gives only why the write failed. What reading the directory back showed is told by
      // WriteFailureLine.
      return ReasonWords(status.cause);
    default:
      return ReasonWords(status.kind);
  }
}

std::string ReadFailureWords(const player::Status& status) {
  // The timeout may lie beneath kDirectoryUnreadable, so the cause is looked at there. With cause
  // kTimeout and code 0 the line carries the cable advice; with another code ReasonOf gives the
  // bare "the player stopped answering".
  const StatusKind what =
      status.kind == StatusKind::kDirectoryUnreadable ? status.cause : status.kind;
  // A sector read that got no answer in time stores no code.
  if (what == StatusKind::kTimeout && status.code == 0) {
    return std::string("the player stopped answering (") + kLinkAdvice + ")";
  }
  return ReasonOf(status);
}

namespace {

// The words for a directory read's failure by the code alone, as the plug-in's message
// carries only the code.
std::string CodeWords(const player::Status& status) {
  // These two kinds tell only which step failed; the failure itself is in cause.
  const bool beneath = status.kind == StatusKind::kDirectoryUnreadable ||
                       status.kind == StatusKind::kDirectoryWriteFailed;
  const StatusKind what = beneath ? status.cause : status.kind;
  switch (what) {
    case StatusKind::kTimeout:
      return std::string("the player stopped answering (") + kLinkAdvice + ")";
    case StatusKind::kVerifyFailed:
    case StatusKind::kLinkFault:
    case StatusKind::kDirectoryCorrupt:
      return ReasonWords(what);
    default:
      // An unreadable directory whose cause is kOk ends here too and is told by its number, where
      // ReasonOf would call the directory damaged.
      return "error " + std::to_string(status.code);
  }
}

}  // namespace

std::string FailureLine(const player::Status& status, Task task, const FailureContext& context) {
  const std::string port = context.port.empty() ? std::string() : " on " + context.port;
  const std::string item = context.item.empty() ? std::string("the file") : context.item;
  // These two come before any task's words, as they read the same whatever the job was.
  if (status.IsPlayerAbsent()) return "no player answers" + port + ": " + kNoAnswerAdvice;
  if (status.IsPortUnavailable()) return "cannot open the port" + port;
  // A format's own read of the directory is left to the switch, which adds that the directory was
  // not written.
  if (status.kind == StatusKind::kDirectoryUnreadable && task != Task::kFormat) {
    return "cannot read the player's directory: " + CodeWords(status);
  }
  // This must leave before the switch: after a failed directory write the player may hold the old
  // directory, the new one or neither, so the "as it was" endings of upload and delete could be
  // untrue. The write after a format has its own words below.
  if (status.IsDirectoryWriteFailed() && task != Task::kFormatWrite) {
    return WriteFailureLine(status);
  }
  switch (task) {
    case Task::kOpen:
      break;
    case Task::kUpload: {
      const std::string unchanged = "nothing was stored, the player is as it was";
      if (status.IsCancelled()) return "cancelled while storing " + item + "; " + unchanged;
      return "cannot store " + item + ": " + ReasonOf(status) + "; " + unchanged;
    }
    case Task::kDelete:
      return "cannot delete: " + ReasonOf(status) + "; the player is as it was";
    case Task::kDownload:
      return "cannot copy " + item + ": " + ReasonOf(status);
    case Task::kFormat: {
      const std::string unwritten = "; the player's directory was not written";
      // Asked before the code, because a cancelled format whose status has code 0 would otherwise
      // be told as the 40 seconds running out.
      if (context.cancelled) {
        return "init cancelled while the player formatted itself: it erases every file all the "
               "same; once it has finished, mpman ls shows it empty (mpman init again to be sure)";
      }
      // Code 0 is taken as the wait for the format running out; any other code is told as a failed
      // read of the fresh directory.
      if (status.code == 0) {
        return "the player did not finish its format within 40 seconds" + unwritten;
      }
      return "cannot read the freshly formatted player: " + CodeWords(status) + unwritten;
    }
    case Task::kFormatWrite:
      return "the player was formatted, but its fresh directory could not be written: " +
             CodeWords(status) + "; run mpman init again";
  }
  return ReasonOf(status);
}

std::string WriteFailureLine(const player::Status& status) {
  const std::string reason = ReasonWords(status.cause);
  // With restoreFailed set, kNew is what the second read-back found, after the old directory could
  // not be written back. That case is told further down with its whole history.
  if (status.readBack == ReadBack::kNew && !status.restoreFailed) {
    return "note: writing the player's directory reported a failure (" + reason +
           "), but reading it back shows the new directory in place: the job is done";
  }
  // A block the player never confirmed, then no answer to the read-back: it went silent.
  if (status.readBack == ReadBack::kNoAnswer && !status.restoreFailed &&
      status.cause == StatusKind::kVerifyFailed) {
    return "cannot write the player's directory: the player stopped answering and did not "
           "answer when its directory was read back: once it does, mpman check tells what it "
           "holds";
  }
  std::string line = "cannot write the player's directory: " + reason;
  // Neither flag set means that no write-back was tried, so readBack describes the first write.
  // Past this line one was tried, and the words for the first read-back are fixed.
  if (!status.restored && !status.restoreFailed) return line + StateWords(status.readBack);
  line += "; reading it back showed neither the old directory nor the new one";
  if (status.restored) return line + ", so the old one was written back: nothing was changed";
  const std::string again = ReasonWords(status.restoreCause);
  // The second reason is given only when it differs. If both writes failed with kVerifyFailed, the
  // line says "failed too" and does not repeat the 8 attempts and the cable advice.
  line += ", and writing the old one back failed too" +
          (again == reason ? std::string() : " (" + again + ")");
  // What the second read-back found, without telling the first one's words again.
  switch (status.readBack) {
    case ReadBack::kNew:
      return line + ", yet the player holds the new directory now: the job is done";
    case ReadBack::kOld:
      return line + ", yet the player holds the old directory now: nothing was changed";
    case ReadBack::kNeither:
      return line + NeitherAdvice();
    case ReadBack::kNoAnswer:
    case ReadBack::kNotRead:
      break;
  }
  return line + StateWords(status.readBack);
}

std::string UploadRefusalLine(const player::Status& status) {
  std::string what = status.detail.empty() ? "an inconsistency" : status.detail;
  // count includes the finding told in detail: 2 gives "; 1 more inconsistency", 4 gives "; 3 more
  // inconsistencies", and 0 or 1 adds nothing.
  const std::int64_t others = status.count - 1;
  if (others > 0) {
    what += fmt::format("; {} more inconsistenc{}", others, others == 1 ? "y" : "ies");
  }
  // Only the kind of the finding carried in the status picks the danger named below; the others
  // are merely counted.
  const bool unowned = status.findingKind == player::kFindingUnownedBlock;
  return fmt::format(
      "the directory is not sound ({}): storing now could overwrite {}; nothing was stored; "
      "mend the directory first with mpman check --repair, which lists every file whose blocks "
      "are whole again; mpman check tells more",
      what,
      unowned ? "a file that can still be recovered from those blocks"
              : "the blocks of a file, as the map it writes is made from lists that are wrong");
}

namespace {

// The upload's records have 264 bytes for the path, NUL included: mpman keeps to them.
constexpr std::size_t kLongestPath = 263;

std::string ProblemWords(const player::UploadItem& item, const player::UploadCheck::Problem& p,
                         std::int32_t blockSize) {
  using Problem = player::UploadCheck::Problem;
  // Each text completes a line that already begins with the file's path and a colon, hence the
  // "it" and "its". For kMissing and kUnreadable, p.error is an errno value.
  switch (p.why) {
    case Problem::kMissing:
      return std::strerror(p.error);
    case Problem::kFolder:
      return "it is a folder, not a file";
    case Problem::kNotRegular:
      return "it is not a regular file (a device, a pipe or a socket)";
    case Problem::kName:
      return "its name " + NameRuleProblem(item.name) + ", so rename it first";
    case Problem::kUnreadable:
      return std::string("cannot read it: ") + std::strerror(p.error);
    case Problem::kEmpty:
      return "it is empty, and the player stores no empty files";
    case Problem::kTooLarge:
      return "it is 2 GB or more, far beyond any player";
    case Problem::kTooManyBlocks:
      return fmt::format("it needs {}, and one file can have at most {}",
                         BlocksFigure(p.blocks, blockSize), BlocksFigure(p.limit, blockSize));
  }
  return {};
}

}  // namespace

std::vector<std::string> UploadProblemLines(const std::vector<player::UploadItem>& items,
                                            const player::UploadCheck& check,
                                            const player::Room& room) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A path of 263 bytes passes and one of 264 is refused. A refused path gets this line alone,
    // and its other problems are not listed.
    if (items[i].path.size() > kLongestPath) {
      lines.push_back(fmt::format("{}: its path is longer than the {} bytes the upload takes",
                                  items[i].path, kLongestPath));
      continue;
    }
    // The whole list is searched for every item, so the lines follow the order of the items, and a
    // file with two problems gets two lines.
    for (const player::UploadCheck::Problem& problem : check.problemKinds) {
      if (problem.item != i) continue;
      lines.push_back(items[i].path + ": " + ProblemWords(items[i], problem, room.blockSize));
    }
  }
  // measured holds indexes into items. When it is empty there is nothing for the fit verdict to
  // speak of.
  const std::size_t measured = check.measured.size();
  if (measured == 0) return lines;
  const player::FitVerdict& fit = check.fit;
  switch (fit.kind) {
    case player::FitVerdict::kFits:
    case player::FitVerdict::kTooLargeForOneEntry:  // each such file is named above
      break;
    case player::FitVerdict::kTooManyEntries:
      // With 60 entries on the player and 6 measured files this says 66 entries, 64 at most, and
      // has 60.
      lines.push_back(
          fmt::format("{} would make {} entries; the player holds {} at most and has {}",
                      CountOf(static_cast<std::int64_t>(measured), "file", "files"),
                      room.entryCount + static_cast<std::int64_t>(measured), 64, room.entryCount));
      break;
    case player::FitVerdict::kNoRoom:
      // firstMisfit counts within measured, so it takes two lookups to reach the item. A single
      // file is not named, as it can only be that one.
      lines.push_back("not enough room: " + FitSummary(room, fit, measured) +
                      (measured > 1 ? fmt::format("; {} is the first that does not fit",
                                                  items[check.measured[fit.firstMisfit]].path)
                                    : std::string()));
      break;
  }
  return lines;
}

std::string FitSummary(const player::Room& room, const player::FitVerdict& fit, std::size_t files) {
  // The count is 32 bits wide and is widened before it is multiplied by the block size below;
  // otherwise a product above 2,147,483,647 would overflow.
  const std::int32_t free = player::FreeDataBlocks(room);
  return fmt::format("{}, {}, need {}, {} free {}",
                     CountOf(static_cast<std::int64_t>(files), "file", "files"),
                     BytesFigure(fit.bytes), BlocksFigure(fit.neededBlocks, room.blockSize),
                     Grouped(free), "(" + HumanBytes(std::int64_t{free} * room.blockSize) + ")");
}

std::string StillUnsoundNote(const player::CheckReport& after) {
  if (after.sound()) return {};
  // Each run of blocks by itself, so that two blocks far apart do not read as a range.
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;
  std::int32_t blocks = 0;
  for (const player::CheckFinding& finding : after.findings) {
    const player::Finding& f = finding.finding;
    if (f.kind != player::kFindingUnownedBlock) continue;
    blocks += f.count;
    // A lastBlock below block is raised to it, so such a finding becomes a run of one block and is
    // named by a single number.
    runs.emplace_back(f.block, std::max(f.block, f.lastBlock));
  }
  // Pairs sort by their first block, so the runs are named in ascending order whatever the order
  // of the findings.
  std::sort(runs.begin(), runs.end());
  constexpr std::size_t kRunsNamed = 6;
  std::string which;
  for (std::size_t i = 0; i < runs.size() && i < kRunsNamed; ++i) {
    // " and " goes before the last run only when all are named: three runs read "a, b and c". With
    // seven, the first six are parted by commas and " and more" closes the list.
    const bool last = i + 1 == std::min(runs.size(), kRunsNamed) && runs.size() <= kRunsNamed;
    which += i == 0 ? "" : last ? " and " : ", ";
    which += runs[i].first == runs[i].second
                 ? std::to_string(runs[i].first)
                 : fmt::format("{} to {}", runs[i].first, runs[i].second);
  }
  if (runs.size() > kRunsNamed) which += " and more";
  // Stays empty when no finding is about unowned blocks, so the note then gives only the number of
  // inconsistencies. A single block switches the wording to the singular throughout, down to "it
  // may hold".
  const std::string kept =
      blocks == 0
          ? std::string()
          : fmt::format(
                "; {} marked used that no file lists ({} {}) stayed used, as {} hold a "
                "file whose row was lost or torn",
                blocks == 1 ? std::string("1 block") : fmt::format("{} blocks", blocks),
                blocks == 1 ? "block" : "blocks", which, blocks == 1 ? "it may" : "they may");
  return fmt::format(
      "note: the directory is still not sound ({} inconsistenc{}){}: mpman check --repair mends "
      "it, listing every file whose blocks are whole again",
      after.total, after.total == 1 ? "y" : "ies", kept);
}

}  // namespace mpman::host
