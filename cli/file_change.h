// Whether a PC file stayed what it was while mpman put sent it.
//
// The core takes a file's size when it opens it and reads that many bytes: a file that grows
// meanwhile is stored cut to that size, one rewritten in place may be stored half old and half
// new, and one replaced by a rename is stored as it was before. Its size, modification time
// and identity just before its sending began and just after it ended tell these apart without
// reading it again (a rewrite of the same size within the file system's timestamp grain goes
// unseen).
#pragma once

#include <cstdint>
#include <string>

namespace mpman::cli {

// What the file system says of a path at one moment.
struct FileStamp {
  bool exists = false;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

FileStamp StampOf(const std::string& path);

enum class FileChange { kNone, kGrew, kShrank, kRewritten, kReplaced, kRemoved };

// What became of the file between before and now, for a copy of storedBytes bytes.
FileChange ChangeOf(const FileStamp& before, const FileStamp& now, std::int64_t storedBytes);

// Whether the stored copy is not the file as it now is (the job then fails). A file removed
// meanwhile has no "now": its copy is whole, as it was.
inline bool CopyDiffers(FileChange change) {
  return change != FileChange::kNone && change != FileChange::kRemoved;
}

// The line that tells a change after the file was stored at row (from 1), with the way out;
// name as the user gave it. Empty for kNone.
std::string StoredChangeWords(FileChange change, const std::string& name, int row,
                              std::int64_t storedBytes, const FileStamp& now);

// The line for a file that shrank before it was read to its end: the upload stopped there.
std::string ShrankWords(const std::string& name, std::int64_t sizeBefore, const FileStamp& now);

}  // namespace mpman::cli
