// The PC side of a download: the file its bytes go to, and how a download that fails leaves
// nothing behind.
//
// The bytes go to a new file beside the target, the target's name followed by ".part"
// (".part2" to ".part9" when that is taken), which takes the target's name only once it is
// complete; a failure or a cancel removes it. A file of the target's name that was there
// keeps its bytes until then, and is replaced only by the complete copy. Where the name
// beside is too long for a path, it is "~mpman.part" (and so on) in the target's folder. A
// folder of the target's name is not written over; a device of that name is written to
// itself, as the system decides (never on Windows, whose device names a download avoids).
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

  // Opens the file beside target (at most kTextBufferSize - 1 characters) for its bytes.
  // kNoNameBeside when no free name beside it fits the buffer, kCannotCreate when the file
  // cannot be created or target is a folder; nothing is created then.
  Opened Open(const char* target);
  // Opens target itself for the bytes, whatever is there: for a caller that made the target
  // for this download and handles its replacing itself.
  Opened OpenInPlace(const char* target);
  std::FILE* file() const { return file_; }
  // The name of the file beside the target that the bytes go to ("" for OpenInPlace).
  const char* staging() const { return beside_ ? part_ : ""; }

  // After the last block: closes the file and gives it the target's name, in place of a file
  // that was there. kCloseFailed when the bytes still buffered could not be written,
  // kNotReplaced when the file cannot take the target's name; the file beside is removed in
  // both cases.
  Finished Finish();
  // After a failure or a cancel: closes the file and removes the file beside the target.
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
