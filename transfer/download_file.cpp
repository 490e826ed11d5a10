/*
 * Keeps an old file intact until its replacement is complete. Open chooses between writing the
 * target and writing beside it, Finish closes and swaps, and Abandon undoes. beside_ carries that
 * choice between them: while it is true, Abandon deletes part_, so no call may return with it true
 * unless part_ is this download's own.
 */
#include "transfer/download_file.h"

#include <cstdio>
#include <cstring>

#include "base/pc_file.h"

namespace mpman {
namespace {

// The first free name of path + suffix, path + suffix + "2", ... "9" into out.
bool FreeNameBeside(const char* path, const char* suffix, char (&out)[kTextBufferSize]) {
  for (int n = 1; n <= 9; ++n) {
    // The first try has no digit: song.mp3.part, then song.mp3.part2. A cut name is refused, since
    // it would name another file.
    const int length = n == 1 ? std::snprintf(out, sizeof out, "%s%s", path, suffix)
                              : std::snprintf(out, sizeof out, "%s%s%d", path, suffix, n);
    if (length < 0 || length >= static_cast<int>(sizeof out)) return false;
    if (NameIsFree(out)) return true;
  }
  return false;
}

}  // namespace

DownloadFile::Opened DownloadFile::Open(const char* target) {
  std::snprintf(target_, sizeof target_, "%s", target);
  beside_ = IsRegularFile(target_);
  if (beside_ &&
      (!FreeNameBeside(target_, ".part", part_) || !FreeNameBeside(target_, ".old", aside_))) {
    beside_ = false;
    return Opened::kNoNameBeside;
  }
  file_ = std::fopen(beside_ ? part_ : target_, "wb");
  if (file_ == nullptr) {
    beside_ = false;
    return Opened::kCannotCreate;
  }
  return Opened::kYes;
}

DownloadFile::Opened DownloadFile::OpenInPlace(const char* target) {
  std::snprintf(target_, sizeof target_, "%s", target);
  beside_ = false;
  file_ = std::fopen(target_, "wb");
  return file_ != nullptr ? Opened::kYes : Opened::kCannotCreate;
}

DownloadFile::Finished DownloadFile::Finish() {
  // Buffered bytes reach the disk only at the close; a failure there is a failed write.
  const bool closed = file_ != nullptr && std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) {
    Abandon();
    return Finished::kCloseFailed;
  }
  // Only after the close, when the new file has all its bytes; beside_ is still true here, so
  // Abandon removes part_ if the swap fails.
  if (beside_ && !ReplaceFile(part_, target_, aside_)) {
    Abandon();
    return Finished::kNotReplaced;
  }
  beside_ = false;
  return Finished::kDone;
}

void DownloadFile::Abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (beside_) std::remove(part_);
  beside_ = false;
}

}  // namespace mpman
