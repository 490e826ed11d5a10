// The session's upload: its pre-flight, one file into the in-memory directory, the whole list.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/pc_file.h"
#include "device/directory_check.h"
#include "device/errors.h"
#include "device/layout.h"
#include "device/stored_name.h"
#include "player/figures.h"
#include "player/job_progress.h"
#include "player/player_session.h"
#include "player/session_texts.h"
#include "transfer/file_transfer.h"
#include "transfer/path.h"

namespace mpman::player {
namespace {

// The last size below 2 GB, 2147483647 bytes; MeasureFile still accepts it.
constexpr std::int64_t kLargestFile = 0x7FFFFFFF;

// The result may point into the item's own strings, so it is good only while the item lives
// unchanged.
const char* NameOf(const UploadItem& item) {
  return item.name.empty() ? BaseName(item.path.c_str()) : item.name.c_str();
}

// How the words name a file: by the name it is to get when one is given, else by its path.
std::string ShownName(const UploadItem& item) {
  return item.name.empty() ? item.path : item.name;
}

// The file's size, or the problem that keeps it off the player (false).
bool MeasureFile(const UploadItem& item, std::int32_t blockSize, std::int64_t* size,
                 UploadCheck::Problem* problem) {
  using Problem = UploadCheck::Problem;
  *size = 0;
  // Stands for the refusals that set no kind of their own: missing, folder, not regular,
  // unreadable and empty.
  problem->kind = StatusKind::kPcFileUnreadable;
  struct stat status {};
  if (stat(item.path.c_str(), &status) != 0) {
    problem->why = Problem::kMissing;
    problem->error = errno;
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    problem->why = Problem::kFolder;
    return false;
  }
  // Both type tests come before the open, since opening a pipe for reading can block until
  // something opens it to write.
  if (!S_ISREG(status.st_mode)) {
    problem->why = Problem::kNotRegular;
    return false;
  }
  // After what it is: a folder named "." is a folder, not a name to change.
  const char* name = NameOf(item);
  problem->name = StoredNameProblem(name, std::strlen(name));
  if (problem->name != NameProblem::kNone) {
    problem->kind = StatusKind::kNameRefused;
    problem->why = Problem::kName;
    return false;
  }
  // A stat that succeeds does not show that the file may be read; opening it does, and the size is
  // then taken from the open file.
  std::FILE* file = std::fopen(item.path.c_str(), "rb");
  if (file == nullptr) {
    problem->why = Problem::kUnreadable;
    problem->error = errno;
    return false;
  }
  std::int64_t bytes = 0;
  const bool measured = SizeOfOpenFile(file, &bytes);
  std::fclose(file);
  // measured is asked first because bytes starts at 0: a failed measure must not pass for an empty
  // file.
  if (measured && bytes == 0) {
    problem->why = Problem::kEmpty;
    return false;
  }
  if (!measured || bytes > kLargestFile) {
    problem->kind = StatusKind::kNoRoom;
    problem->why = Problem::kTooLarge;
    return false;
  }
  const std::int64_t blocks = BlocksForFile(bytes, blockSize);
  // One header block lists an entry's data blocks, so this limit holds however much room the
  // player has; blocks and limit are kept for the words.
  if (blocks > layout::MaxListedDataBlocks(blockSize)) {
    problem->kind = StatusKind::kTooLargeForOneEntry;
    problem->why = Problem::kTooManyBlocks;
    problem->blocks = blocks;
    problem->limit = layout::MaxListedDataBlocks(blockSize);
    return false;
  }
  *size = bytes;
  return true;
}

// Expects the problem as MeasureFile filled it: error is read only for kMissing and kUnreadable,
// blocks and limit only for kTooManyBlocks.
std::string ProblemWords(const UploadItem& item, const UploadCheck::Problem& problem,
                         std::int32_t blockSize) {
  using Problem = UploadCheck::Problem;
  switch (problem.why) {
    case Problem::kMissing:
    case Problem::kUnreadable:
      return std::string("cannot read it: ") + std::strerror(problem.error);
    case Problem::kFolder:
      return "it is a folder, not a file";
    case Problem::kNotRegular:
      return "it is not a regular file (a device, a pipe or a socket)";
    case Problem::kName: {
      const std::size_t length = std::strlen(NameOf(item));
      if (problem.name == NameProblem::kEmpty) return "it has no name to store";
      if (problem.name == NameProblem::kTooLong) {
        return "its name has " + std::to_string(length) + " characters; the player keeps " +
               std::to_string(layout::info::kNameChars) + " at most";
      }
      char text[128];
      return std::string("its name ") +
             DescribeNameProblem(problem.name, length, text, sizeof text);
    }
    case Problem::kEmpty:
      return "it is empty, and the player stores no empty files";
    case Problem::kTooLarge:
      return "it is 2 GB or more, far beyond any player";
    case Problem::kTooManyBlocks:
      return "it needs " + BlocksFigure(problem.blocks, blockSize) +
             ", and one file can have at most " + BlocksFigure(problem.limit, blockSize);
  }
  return {};
}

// Reads check.bytes and check.neededBlocks, so CheckUpload must copy them from the fit first. The
// free figure is FreeDataBlocks, the bound CheckFit holds files to, and so can be lower than the
// player's count of free blocks.
std::string FitWords(const Room& room, const UploadCheck& check, std::size_t files) {
  const std::int32_t free = FreeDataBlocks(room);
  return CountOf(static_cast<std::int64_t>(files), "file", "files") + ", " +
         BytesFigure(check.bytes) + ", need " + BlocksFigure(check.neededBlocks, room.blockSize) +
         ", " + Grouped(free) + " free (" + HumanBytes(std::int64_t{free} * room.blockSize) + ")";
}

}  // namespace

// Measures each file, then tries the good ones against the room as it is now. File problems
// outrank the fit: with one present, the verdict is kFileProblem and bytes, neededBlocks,
// firstMisfit and after are not copied from the fit. An empty list has nothing to measure and
// comes out as fitting.
UploadCheck PlayerSession::CheckUpload(const std::vector<UploadItem>& items) const {
  UploadCheck check;
  const Room room = RoomLeft();
  std::vector<std::int64_t> measured;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::int64_t size = 0;
    UploadCheck::Problem problem;
    problem.item = i;
    if (MeasureFile(items[i], room.blockSize, &size, &problem)) {
      check.measured.push_back(i);
      measured.push_back(size);
    } else {
      check.problems.push_back(ShownName(items[i]) + ": " +
                               ProblemWords(items[i], problem, room.blockSize));
      check.problemKinds.push_back(problem);
    }
    // A refused file adds 0, so sizes stays in step with items; the local measured list skips it.
    check.sizes.push_back(size);
  }
  if (!measured.empty()) check.fit = CheckFit(room, measured);
  if (!check.problems.empty()) {
    check.verdict = UploadCheck::kFileProblem;
    for (const std::string& problem : check.problems) {
      check.words += (check.words.empty() ? "" : "; ") + problem;
    }
    return check;
  }
  // With no problems, the local measured list and items have the same indices, so firstMisfit can
  // be used on items and check.sizes.
  const FitVerdict& fit = check.fit;
  check.bytes = fit.bytes;
  check.neededBlocks = fit.neededBlocks;
  check.firstMisfit = fit.firstMisfit;
  check.after = fit.after;
  switch (fit.kind) {
    case FitVerdict::kFits:
      check.verdict = UploadCheck::kFits;
      check.words = (items.size() == 1 ? "the file fits: " : "they fit: ") +
                    FitWords(room, check, items.size());
      break;
    case FitVerdict::kTooManyEntries:
      check.verdict = UploadCheck::kTooManyEntries;
      check.words = CountOf(static_cast<std::int64_t>(items.size()), "file", "files") +
                    " would make " + std::to_string(room.entryCount + items.size()) +
                    " entries; the player holds 64 at most and has " +
                    std::to_string(room.entryCount);
      break;
    case FitVerdict::kTooLargeForOneEntry:
      check.verdict = UploadCheck::kTooLargeForOneEntry;
      check.words = ShownName(items[fit.firstMisfit]) + ": it needs " +
                    BlocksFigure(BlocksForFile(check.sizes[fit.firstMisfit], room.blockSize),
                                 room.blockSize) +
                    ", and one file can have at most " +
                    BlocksFigure(layout::MaxListedDataBlocks(room.blockSize), room.blockSize);
      break;
    case FitVerdict::kNoRoom:
      check.verdict = UploadCheck::kNoRoom;
      check.words = "not enough room: " + FitWords(room, check, items.size());
      if (items.size() > 1) {
        check.words += "; " + ShownName(items[fit.firstMisfit]) + " is the first that does not fit";
      }
      break;
  }
  return check;
}

// Stores one file and its entry in the directory held in memory; the player's own directory stays
// as it is until Upload calls WriteDirectory. index counts from 1. A cancel returns without entry,
// name and path, which are filled in for a failure only.
Result PlayerSession::AddFile(const UploadItem& item, const Job& job, std::int32_t index,
                              std::int32_t count) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  FileProgress file;
  file.name = NameOf(item);
  file.index = index;
  file.count = count;
  JobProgress progress(job, JobProgress::Kind::kFile, file, device.GetBlockSize());
  ProgressBinding binding(device, progress);
  // The upload learns the size as it makes the entry, before its first block.
  progress.TakeSizeFrom(device, device.entryCount);
  const int stored = TxFileAs(device, item.path.c_str(), NameOf(item), progress.window());
  Result result;
  // A cancelled transfer is told from a failed one here, before Failure() reads the error.
  if (progress.stopped()) {
    result = Cancelled();
  } else if (!stored) {
    result = Failure(RecordSide::kPcSource);
    result.entry = device.entryCount;
    result.name = file.name;
    result.path = item.path;
  }
  progress.End(OutcomeOf(result));
  return result;
}

// Goes by the last report kept in lastCheck_ and reads nothing from the player.
Status PlayerSession::UploadRefusal() const {
  const CheckReport& report = *lastCheck_;
  if (report.sound()) return {};
  // Used blocks no file holds are what the write would free, and files are stored from the
  // top down: the highest run of them is the first to be overwritten.
  const CheckFinding* named = nullptr;
  // There is no break: each unowned run replaces the one before, so the last in the report is
  // named.
  for (const CheckFinding& finding : report.findings) {
    if (finding.finding.kind == kFindingUnownedBlock) named = &finding;
  }
  // Without an unowned run the first finding is named; with no finding kept at all, entry and
  // block stay -1 and the message says "an inconsistency".
  if (named == nullptr && !report.findings.empty()) named = &report.findings.front();
  Status refused = Status::Of(StatusKind::kDirectoryNotSound, err::kCorrupt, {});
  refused.count = report.total;
  if (named != nullptr) {
    refused.detail = named->text;
    refused.findingKind = named->finding.kind;
    refused.entry = named->finding.entry;
    refused.block = named->finding.block;
    refused.lastBlock = named->finding.lastBlock;
  }
  refused.message = "the directory is not sound (" +
                    (refused.detail.empty() ? std::string("an inconsistency") : refused.detail) +
                    ")";
  return refused;
}

// All or nothing: refusals come first, from the last check and then from the files and the room,
// before any data is sent. The files follow one by one, and a single directory write at the end
// makes them the player's.
Result PlayerSession::Upload(const std::vector<UploadItem>& items, const Job& job) {
  if (!connected_) return NotConnected();
  Status refused = UploadRefusal();
  if (!refused.ok()) return refused;
  const UploadCheck check = CheckUpload(items);
  if (!check.fits()) {
    const Room room = RoomLeft();
    switch (check.verdict) {
      case UploadCheck::kFileProblem: {
        const UploadCheck::Problem& first = check.problemKinds.front();
        // The first problem gives kind, path and name, while message lists them all and count says
        // how many there are.
        refused = Status::Of(first.kind, err::kOpenFailed, check.words);
        refused.path = items[first.item].path;
        refused.name = NameOf(items[first.item]);
        refused.count = static_cast<std::int64_t>(check.problems.size());
        refused.detail = check.problems.front();
        break;
      }
      case UploadCheck::kTooManyEntries:
        refused = Status::Of(StatusKind::kTooManyEntries, err::kTooManyEntries, check.words);
        // 60 entries and 6 new files give a count of 66 against the limit of 64.
        refused.count = room.entryCount + static_cast<std::int64_t>(items.size());
        refused.limit = kMaxEntries;
        break;
      case UploadCheck::kTooLargeForOneEntry:
        refused = Status::Of(StatusKind::kTooLargeForOneEntry, err::kNoRoom, check.words);
        refused.count = BlocksForFile(check.sizes[check.firstMisfit], room.blockSize);
        refused.limit = layout::MaxListedDataBlocks(room.blockSize);
        break;
      case UploadCheck::kNoRoom:
      case UploadCheck::kFits:
        refused = Status::Of(StatusKind::kNoRoom, err::kNoRoom, check.words);
        // count covers all the files together, though entry and name point to the first that does
        // not fit.
        refused.count = check.neededBlocks;
        refused.limit = FreeDataBlocks(room);
        break;
    }
    if (check.verdict != UploadCheck::kFileProblem) {
      refused.entry = static_cast<std::int32_t>(check.firstMisfit);
      refused.path = items[check.firstMisfit].path;
      refused.name = NameOf(items[check.firstMisfit]);
    }
    return refused;
  }
  MPManDevice& device = *device_;
  const auto count = static_cast<std::int32_t>(items.size());
  for (std::int32_t i = 0; i < count; ++i) {
    Result stored = AddFile(items[static_cast<std::size_t>(i)], job, i + 1, count);
    // If the third of five files fails, the entries of the first two go as well. stored was filled
    // before the restore, so it still tells of the failure.
    if (!stored) {
      // The directory as read goes back: the player still holds it.
      static_cast<DeviceDirectory&>(device) = *held_;
      return stored;
    }
  }
  // Reached with an empty list too, which writes the directory without new entries.
  return WriteDirectory();
}

}  // namespace mpman::player
