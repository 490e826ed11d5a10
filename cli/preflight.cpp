#include "cli/preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "cli/byte_figures.h"
#include "cli/name_rule.h"
#include "device/layout.h"
#include "entry/call_context.h"
#include "transfer/path.h"

namespace mpman::cli {

using layout::MaxListedDataBlocks;

namespace {

// The count is 64 bits wide, so the product with the block size is too.
std::string BlocksFigure(std::int64_t blocks, std::int32_t blockSize) {
  return Grouped(blocks) + (blocks == 1 ? " block (" : " blocks (") +
         HumanBytes(blocks * blockSize) + ")";
}

}  // namespace

FileCheck CheckFile(const std::string& path) {
  FileCheck check;
  check.path = path;
  // The array also has to hold the terminating zero, so a path exactly as long as the array is
  // refused.
  if (path.size() >= sizeof(HostFileRecord::path)) {
    check.problem = fmt::format("its path is longer than the {} bytes the upload takes",
                                sizeof(HostFileRecord::path) - 1);
    return check;
  }
  struct stat status {};
  // stat follows symbolic links, so a link is judged by what it leads to.
  if (stat(path.c_str(), &status) != 0) {
    check.problem = std::strerror(errno);
    return check;
  }
  if (S_ISDIR(status.st_mode)) {
    check.problem = "it is a folder, not a file";
    return check;
  }
  if (!S_ISREG(status.st_mode)) {
    check.problem = "it is not a regular file (a device, a pipe or a socket)";
    return check;
  }
  // After what it is: a folder named "." is a folder, not a name to change. The player keeps
  // no longer name, and the file would come back under a cut one, its extension lost.
  const std::string nameProblem = NameRuleProblem(StoredNameOf(path));
  if (!nameProblem.empty()) {
    check.problem = "its name " + nameProblem + ", so rename it first";
    return check;
  }
  // Non-blocking, so that a file swapped for a pipe meanwhile cannot hang the check.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Opening is the test of whether the file can be read. The descriptor is closed at once, with
  // nothing read.
  if (fd < 0) {
    check.problem = std::string("cannot read it: ") + std::strerror(errno);
    return check;
  }
  close(fd);
  if (status.st_size == 0) {
    check.problem = "it is empty, and the player stores no empty files";
    return check;
  }
  // The limit is the largest signed 32-bit number: 2,147,483,647 bytes still pass, one more does
  // not.
  if (status.st_size > 0x7FFFFFFF) {
    check.problem = "it is 2 GB or more, far beyond any player";
    return check;
  }
  // The size is set only for a file that passed; with a problem it stays 0.
  check.size = status.st_size;
  return check;
}

PreflightResult Preflight(const PlayerRoom& room, const std::vector<std::string>& paths) {
  PreflightResult result;
  // Every file is looked at, and the sound ones measured against the room, so that one run
  // names every reason at once; only the sound ones are in the list's figures.
  std::vector<std::int64_t> sizes;
  std::vector<std::string> sound;
  for (const std::string& path : paths) {
    result.files.push_back(CheckFile(path));
    FileCheck& file = result.files.back();
    if (file.problem.empty() &&
        BlocksForFile(file.size, room.blockSize) > MaxListedDataBlocks(room.blockSize)) {
      file.problem =
          fmt::format("it needs {}, and one file can have at most {}",
                      BlocksFigure(BlocksForFile(file.size, room.blockSize), room.blockSize),
                      BlocksFigure(MaxListedDataBlocks(room.blockSize), room.blockSize));
    }
    if (!file.problem.empty()) {
      result.problems.push_back(path + ": " + file.problem);
      continue;
    }
    sizes.push_back(file.size);
    sound.push_back(path);
  }
  if (sizes.empty()) return result;

  result.fit = CheckFit(room, sizes);
  switch (result.fit.kind) {
    case FitVerdict::kFits:
      break;
    case FitVerdict::kTooManyEntries:
      result.problems.push_back(fmt::format(
          "{} would make {} entries; the player holds {} at most and has {}",
          CountOf(static_cast<std::int64_t>(sizes.size()), "file", "files"),
          room.entryCount + static_cast<std::int64_t>(sizes.size()), 64, room.entryCount));
      break;
    case FitVerdict::kTooLargeForOneEntry:
      // Each such file was named above.
      break;
    case FitVerdict::kNoRoom:
      result.problems.push_back(
          "not enough room: " + FitSummary(room, result.fit, sizes.size()) +
          (sizes.size() > 1
               ? fmt::format("; {} is the first that does not fit", sound[result.fit.firstMisfit])
               : std::string()));
      break;
  }
  return result;
}

// The needed bytes and blocks come from fit, the free ones from room, so fit must be the verdict
// for this same room. The free count is widened before the multiplication, which could overflow 32
// bits.
std::string FitSummary(const PlayerRoom& room, const FitVerdict& fit, std::size_t files) {
  const std::int32_t free = FreeDataBlocks(room);
  return fmt::format("{}, {}, need {}, {} free {}",
                     CountOf(static_cast<std::int64_t>(files), "file", "files"),
                     BytesFigure(fit.bytes), BlocksFigure(fit.neededBlocks, room.blockSize),
                     Grouped(free), "(" + HumanBytes(std::int64_t{free} * room.blockSize) + ")");
}

}  // namespace mpman::cli
