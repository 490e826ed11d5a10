/*
 * Tells from two file stamps what happened to a PC file while it was sent, and words the result
 * for the user. StampOf is called before and after the sending, ChangeOf classifies the pair
 * against the bytes stored, and StoredChangeWords turns that into a line. ShrankWords serves the
 * other outcome, where the upload stopped and no row exists.
 */
#include "cli/file_change.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "host/byte_figures.h"
#include "host/contents_output.h"

namespace mpman::cli {

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat status {};
  // Whatever the reason stat fails, the stamp keeps exists false, which ChangeOf reads as removed.
  // A symbolic link is followed, so the stamp describes its target.
  if (stat(path.c_str(), &status) != 0) return stamp;
  stamp.exists = true;
  stamp.size = status.st_size;
  // Widened before multiplying, so the product is computed in 64 bits; 2 s and 5 ns become
  // 2000000005.
  stamp.modifiedNs = std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  return stamp;
}

// The order decides: identity is compared before size, so a new file renamed into place is
// kReplaced even when its size differs too. For 1000 stored bytes, 1200 now is kGrew and 800 is
// kShrank; only at exactly 1000 does the modification time count. The before stamp must come from
// an existing file, as its exists flag is not looked at.
FileChange ChangeOf(const FileStamp& before, const FileStamp& now, std::int64_t storedBytes) {
  if (!now.exists) return FileChange::kRemoved;
  if (now.device != before.device || now.inode != before.inode) return FileChange::kReplaced;
  if (now.size > storedBytes) return FileChange::kGrew;
  if (now.size < storedBytes) return FileChange::kShrank;
  if (now.modifiedNs != before.modifiedNs) return FileChange::kRewritten;
  return FileChange::kNone;
}

std::string StoredChangeWords(FileChange change, const std::string& name, int row,
                              std::int64_t storedBytes, const FileStamp& now) {
  const std::string shown = host::EscapeControls(name);
  // Shared by the cases where the same file may still be changing; a replaced file has its own
  // advice, and a removed one needs none because its copy is whole.
  const std::string replace = fmt::format(
      "; once the file is complete, replace that copy: mpman rm {}, then put the "
      "file again",
      row);
  switch (change) {
    case FileChange::kNone:
      return {};
    case FileChange::kGrew:
      return fmt::format(
                 "{} grew while it was sent: row {} holds its first {}, not the {} it "
                 "has now",
                 shown, row, host::BytesFigure(storedBytes), host::BytesFigure(now.size)) +
             replace;
    case FileChange::kShrank:
      return fmt::format(
                 "{} shrank while it was sent: row {} holds the {} it had, not the {} it "
                 "has now",
                 shown, row, host::BytesFigure(storedBytes), host::BytesFigure(now.size)) +
             replace;
    case FileChange::kRewritten:
      return fmt::format(
                 "{} changed while it was sent: row {} may hold a mix of its old and new "
                 "bytes, not the file as it is now",
                 shown, row) +
             replace;
    case FileChange::kReplaced:
      return fmt::format(
          "{} was replaced while it was sent: row {} holds the file that was "
          "there when its sending began, not the one there now; to store the new "
          "one: mpman rm {}, then put the file again",
          shown, row, row);
    case FileChange::kRemoved:
      return fmt::format(
          "note: {} was removed or renamed while it was sent; row {} holds it "
          "whole, as it was when its sending began",
          shown, row);
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {};
}

std::string ShrankWords(const std::string& name, std::int64_t sizeBefore, const FileStamp& now) {
  return fmt::format(
      "cannot store {}: it shrank while it was sent ({} when its sending began, {} "
      "now); nothing was stored, the player is as it was; put it again once the "
      "file is complete",
      host::EscapeControls(name), host::BytesFigure(sizeBefore), host::BytesFigure(now.size));
}

}  // namespace mpman::cli
