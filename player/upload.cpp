// The session's upload: its pre-flight, one file into the in-memory directory, the whole list.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/errors.h"
#include "device/layout.h"
#include "player/figures.h"
#include "player/job_progress.h"
#include "player/player_session.h"
#include "player/session_texts.h"
#include "transfer/file_transfer.h"
#include "transfer/path.h"

namespace mpman::player {
namespace {

// 2147483647, one byte short of 2 GB, in line with the words MeasureFile gives for a larger file.
constexpr std::int64_t kLargestFile = 0x7FFFFFFF;

// With a name given, the pointer is into the item's own string, so the item must outlive it and
// stay unchanged.
const char* NameOf(const UploadItem& item) {
  return item.name.empty() ? BaseName(item.path.c_str()) : item.name.c_str();
}

// How the words name a file: by the name it is to get when one is given, else by its path.
std::string ShownName(const UploadItem& item) {
  return item.name.empty() ? item.path : item.name;
}

// The file's size, or the problem that keeps it off the player (empty when there is none).
std::string MeasureFile(const UploadItem& item, std::int64_t* size) {
  *size = 0;
  // The name is judged before the file is opened, and the first problem found is returned, so each
  // item reports one problem at most.
  const std::size_t nameLength = std::strlen(NameOf(item));
  if (nameLength == 0) return "it has no name to store";
  if (nameLength > static_cast<std::size_t>(layout::info::kNameChars)) {
    return "its name has " + std::to_string(nameLength) + " characters; the player keeps " +
           std::to_string(layout::info::kNameChars) + " at most";
  }
  std::FILE* file = std::fopen(item.path.c_str(), "rb");
  if (file == nullptr) return std::string("cannot read it: ") + std::strerror(errno);
  // A folder opens on some systems but gives no byte.
  const int first = std::fgetc(file);
  // fgetc gives EOF for an empty file and for a read error alike; ferror tells them apart and must
  // be asked before the file is closed.
  const bool unreadable = first == EOF && std::ferror(file) != 0;
  // -1 stands for a size that could not be told: a failed fseek leaves it and a failed ftell
  // returns it. Both are then refused together with sizes above kLargestFile.
  long end = -1;
  if (!unreadable && std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
  std::fclose(file);
  if (unreadable) return "cannot read it (is it a folder?)";
  if (first == EOF) return "it is empty, and the player stores no empty files";
  if (end < 0 || end > kLargestFile) return "it is 2 GB or more, far beyond any player";
  *size = end;
  return {};
}

// The bytes in brackets are those of the whole blocks, not of the file: 3 blocks of 1000 bytes
// show as 3000 bytes, even for a file of 2500.
std::string BlocksFigure(std::int64_t blocks, std::int32_t blockSize) {
  return Grouped(blocks) + (blocks == 1 ? " block (" : " blocks (") +
         HumanBytes(blocks * blockSize) + ")";
}

// The free figure is the room before the first file is stored, since CheckFit works on a copy and
// leaves this Room alone.
std::string FitWords(const Room& room, const UploadCheck& check, std::size_t files) {
  const std::int32_t free = FreeDataBlocks(room);
  return CountOf(static_cast<std::int64_t>(files), "file", "files") + ", " +
         BytesFigure(check.bytes) + ", need " + BlocksFigure(check.neededBlocks, room.blockSize) +
         ", " + Grouped(free) + " free (" + HumanBytes(std::int64_t{free} * room.blockSize) + ")";
}

}  // namespace

// Works in two stages: every file is measured and all problems are gathered, and only a list
// without problems is checked against the room. Nothing is stored.
UploadCheck PlayerSession::CheckUpload(const std::vector<UploadItem>& items) const {
  UploadCheck check;
  for (const UploadItem& item : items) {
    std::int64_t size = 0;
    const std::string problem = MeasureFile(item, &size);
    if (!problem.empty()) check.problems.push_back(ShownName(item) + ": " + problem);
    // A file with a problem gets its 0 here too, so sizes keeps the order and indexes of items;
    // firstMisfit is used as an index into both.
    check.sizes.push_back(size);
  }
  if (!check.problems.empty()) {
    check.verdict = UploadCheck::kFileProblem;
    for (const std::string& problem : check.problems) {
      check.words += (check.words.empty() ? "" : "; ") + problem;
    }
    return check;
  }
  const Room room = RoomLeft();
  // Every size is from 1 to kLargestFile by now, as empty and unmeasurable files have returned
  // above.
  const FitVerdict fit = CheckFit(room, check.sizes);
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
      // With 60 entries held and 6 files asked for, the words speak of 66 entries.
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
      // With a single file the misfit is plain, so it is named only in a longer list.
      if (items.size() > 1) {
        check.words += "; " + ShownName(items[fit.firstMisfit]) + " is the first that does not fit";
      }
      break;
  }
  return check;
}

// Changes only the directory in memory; the caller has to call WriteDirectory after the last file.
// index counts from 1, as Upload passes i + 1.
Result PlayerSession::AddFile(const UploadItem& item, const Job& job, std::int32_t index,
                              std::int32_t count) {
  if (!connected_) return Refusal(0, text::kNotConnected);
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
  // A stop takes precedence over the return value, so a cancelled file is not reported as a failed
  // one.
  if (progress.stopped()) {
    result = Cancelled();
  } else if (!stored) {
    result = Failure();
  }
  progress.End(result.outcome);
  return result;
}

Result PlayerSession::WriteDirectory() {
  if (!connected_) return Refusal(0, text::kNotConnected);
  if (device_->TxDirectory()) return {};
  Result result = Failure();
  // Marks the failure as one of the directory write, so a caller can tell it from that of a file.
  result.directoryWrite = true;
  return result;
}

// Checks the whole list first, then adds the files one by one in memory, and writes the directory
// once at the end. A refused list therefore changes nothing on the player or in the directory.
Result PlayerSession::Upload(const std::vector<UploadItem>& items, const Job& job) {
  if (!connected_) return Refusal(0, text::kNotConnected);
  const UploadCheck check = CheckUpload(items);
  if (!check.fits()) {
    // Every verdict other than a file problem shares the code kNoRoom, too many entries included;
    // the words tell them apart.
    return Refusal(check.verdict == UploadCheck::kFileProblem ? err::kOpenFailed : err::kNoRoom,
                   check.words);
  }
  MPManDevice& device = *device_;
  // The directory as read, put back when the list stops half way: the player still holds it.
  auto before = std::make_unique<DeviceDirectory>(device.GetDirectory());
  const auto count = static_cast<std::int32_t>(items.size());
  for (std::int32_t i = 0; i < count; ++i) {
    Result stored = AddFile(items[static_cast<std::size_t>(i)], job, i + 1, count);
    if (!stored) {
      // The cast limits the assignment to the DeviceDirectory part and leaves the rest of the
      // device as it is. Files of this list that were already added lose their entries too: with
      // the third of five failing, the first two go as well.
      static_cast<DeviceDirectory&>(device) = *before;
      return stored;
    }
  }
  // An empty list passes the check and comes straight here. When this write fails, the directory
  // in memory keeps the new entries; only a failed or stopped file brings back the old one.
  return WriteDirectory();
}

}  // namespace mpman::player
