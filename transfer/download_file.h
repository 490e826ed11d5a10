// The PC side of a download: the file its bytes go to, and how a file of the same name
// survives a download that fails.
//
// Without a file of the target's name, the download writes the target itself: a failure or
// a cancel leaves what was written so far. When a file of that name is there, the bytes go
// to a new file beside it, the target's name followed by ".part" (".part2" to ".part9" when
// that is taken), which takes the old file's place only once it is complete; a failure or a
// cancel removes it, and the old file's bytes never change. A folder or a device of that name
// is written as before (and so refused or written to as the system decides), never renamed
// over.
#pragma once

#include <cstdio>

#include "base/text_buffer.h"

namespace mpman {

class DownloadFile {
 public:
  enum class Opened { kYes, kCannotCreate, kNoNameBeside };
  enum class Finished { kDone, kCloseFailed, kNotReplaced };

  DownloadFile() = default;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile() { Abandon(); }

  // Opens the file for the bytes of target (at most kTextBufferSize - 1 characters).
  // kNoNameBeside when a file of that name is there and no free name beside it fits the
  // buffer; nothing is created then.
  Opened Open(const char* target);
  // Opens target itself for the bytes, whatever is there: for a caller that made the target
  // for this download and handles its replacing itself.
  Opened OpenInPlace(const char* target);
  std::FILE* file() const { return file_; }
  // Whether the bytes go to a new file beside an old one.
  bool beside() const { return beside_; }

  // After the last block: closes the file, and puts a new file beside an old one in its
  // place. kCloseFailed when the bytes still buffered could not be written, kNotReplaced when
  // the old file cannot be replaced; the new file beside is removed in both cases.
  Finished Finish();
  // After a failure or a cancel: closes the file and removes a new file beside an old one.
  void Abandon();

 private:
  std::FILE* file_ = nullptr;
  bool beside_ = false;
  char target_[kTextBufferSize] = "";
  char part_[kTextBufferSize] = "";
  // Where the old file waits while Windows' rename cannot replace it in one step.
  char aside_[kTextBufferSize] = "";
};

}  // namespace mpman
