#include "transfer/download_file.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/pc_file.h"

namespace mpman {
namespace {

// The first free name of stem + suffix, stem + suffix + "2", ... "9" into out; false when
// none is free or fits.
bool FreeName(const char* stem, int stemLength, const char* suffix, char (&out)[kTextBufferSize]) {
  for (int n = 1; n <= 9; ++n) {
    const int length =
        n == 1 ? std::snprintf(out, sizeof out, "%.*s%s", stemLength, stem, suffix)
               : std::snprintf(out, sizeof out, "%.*s%s%d", stemLength, stem, suffix, n);
    if (length < 0 || length >= static_cast<int>(sizeof out)) return false;
    if (NameIsFree(out)) return true;
  }
  return false;
}

// A free name beside path: path + suffix (and a digit); where that is too long for a path,
// "~mpman" + suffix (and a digit) in path's folder, and then "~" and "~2" to "~9" there, so
// that a target of the longest path with a name of two characters or more still has one.
bool FreeNameBeside(const char* path, const char* suffix, char (&out)[kTextBufferSize]) {
  const int length = static_cast<int>(std::strlen(path));
  if (FreeName(path, length, suffix, out)) return true;
  int folder = length;
  while (folder > 0 && path[folder - 1] != '\\' && path[folder - 1] != '/' &&
         path[folder - 1] != ':') {
    --folder;
  }
  char stem[kTextBufferSize];
  for (const char* name : {"~mpman", "~"}) {
    const int stemLength = std::snprintf(stem, sizeof stem, "%.*s%s", folder, path, name);
    if (stemLength <= 0 || stemLength >= static_cast<int>(sizeof stem)) return false;
    if (FreeName(stem, stemLength, name[1] != '\0' ? suffix : "", out)) return true;
  }
  return false;
}

}  // namespace

DownloadFile::Opened DownloadFile::Open(const char* target) {
  std::snprintf(target_, sizeof target_, "%s", target);
  beside_ = false;
  // A folder of that name would stay, and the copy be lost at the rename.
  if (IsFolder(target_)) return Opened::kCannotCreate;
  // A device (Windows' never: its names are made safe before) is written as before, as the
  // system decides; a rename must never replace it.
  if (!NameIsFree(target_) && !IsRegularFile(target_)) {
    file_ = std::fopen(target_, "wb");
    return file_ != nullptr ? Opened::kYes : Opened::kCannotCreate;
  }
  if (!FreeNameBeside(target_, ".part", part_)) return Opened::kNoNameBeside;
  file_ = std::fopen(part_, "wb");
  if (file_ == nullptr) return Opened::kCannotCreate;
  beside_ = true;
  // Where the old file steps aside at the rename: chosen with the copy's file in place, so
  // that the two never share a name.
  if (IsRegularFile(target_) && !FreeNameBeside(target_, ".old", aside_)) {
    Abandon();
    return Opened::kNoNameBeside;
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
  // Over a file of that name the rename needs the old one moved aside first on Windows.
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
