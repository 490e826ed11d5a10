#include "host/file_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mpman::host {

void FileGuard::Guard(const std::string& path, const std::string& what) {
  Kept kept;
  kept.path = path;
  kept.what = what;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    kept.known = true;
    kept.device = status.st_dev;
    kept.inode = status.st_ino;
  }
  kept_.push_back(kept);
}

std::string FileGuard::Matching(dev_t device, ino_t inode) const {
  for (const Kept& kept : kept_) {
    if (kept.known && kept.device == device && kept.inode == inode) return kept.what;
    struct stat now {};
    if (stat(kept.path.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode) {
      return kept.what;
    }
  }
  return {};
}

std::string FileGuard::Held(const std::string& path) const {
  struct stat status {};
  // The name itself: a hard link of a guarded file, which a rename over it would unlink.
  if (lstat(path.c_str(), &status) == 0) {
    std::string what = Matching(status.st_dev, status.st_ino);
    if (!what.empty()) return what;
    // What it leads to: writing through a symbolic link writes the guarded file, and
    // replacing the link takes away the path the user reaches it by.
    if (S_ISLNK(status.st_mode) && stat(path.c_str(), &status) == 0) {
      return Matching(status.st_dev, status.st_ino);
    }
  }
  return {};
}

std::string FileGuard::HeldOpen(int descriptor) const {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return {};
  return Matching(status.st_dev, status.st_ino);
}

std::FILE* OpenToWrite(const FileGuard& guard, const std::string& path, std::string* held) {
  held->clear();
  // Not O_TRUNC: the file is emptied only once it is known to be no guarded one.
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor < 0) return nullptr;
  *held = guard.HeldOpen(descriptor);
  if (held->empty()) *held = guard.Held(path);
  struct stat status {};
  if (held->empty() && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
      ftruncate(descriptor, 0) != 0) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return nullptr;
  }
  if (!held->empty()) {
    close(descriptor);
    return nullptr;
  }
  std::FILE* file = fdopen(descriptor, "w");
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
}

}  // namespace mpman::host
