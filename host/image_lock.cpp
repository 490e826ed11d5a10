#include "host/image_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace mpman::host {
namespace {

std::string Refusal(const std::string& image, const std::string& why, const std::string& fix) {
  return "the simulated player " + image + " cannot be changed: " + why +
         "; this command writes to the player, so nothing was changed; " + fix;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why the folder of the image may not take the save's temporary, or "".
std::string FolderProblem(const std::string& folder) {
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) return std::strerror(errno);
  // Root may write any folder; a mode without write bits still says it is to be kept.
  if ((status.st_mode & 0222) == 0) return fmt::format("mode {:04o}", status.st_mode & 07777);
  if (access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

std::string ImageTarget(const std::string& image) {
  std::string path = image;
  // A chain of links, bounded as the system bounds it.
  for (int hop = 0; hop < 40; ++hop) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) break;
    target[length] = '\0';
    path = target[0] == '/' ? std::string(target) : FolderOf(path) + "/" + target;
  }
  return path;
}

ImageLock::~ImageLock() {
  if (fds_.empty()) return;
  // An image made here that the simulator never filled (it refused its options) goes again.
  struct stat status {};
  if (!made_.empty() && fstat(fds_.back(), &status) == 0 && status.st_size == 0) {
    unlink(made_.c_str());
  }
  for (int fd : fds_) close(fd);
}

bool ImageLock::Take(const std::string& image, bool writes, std::string* problem) {
  int fd = open(image.c_str(), (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  bool made = false;
  if (fd < 0 && errno == ENOENT) {
    fd = open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    made = fd >= 0;
    // Made by another mpman meanwhile: that one's lock decides.
    if (fd < 0 && errno == EEXIST) {
      fd = open(image.c_str(), (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    }
  }
  if (fd < 0) {
    const int error = errno;
    if (writes && (error == EACCES || error == EPERM || error == EROFS)) {
      *problem = Refusal(image, std::strerror(error), "make it writable or work on a copy");
    } else {
      *problem = "cannot open the simulated player " + image + ": " + std::strerror(error);
    }
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    *problem = "cannot read the simulated player " + image + ": " + std::strerror(error);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    *problem = "the simulated player " + image + " is not a regular file";
    return false;
  }
  if (writes) {
    // Root may write any file; a mode without write bits still says the image is to be kept.
    std::string why;
    std::string fix = "make it writable (chmod u+w) or work on a copy";
    if ((status.st_mode & 0222) == 0) {
      why = fmt::format("it is read-only (mode {:04o})", status.st_mode & 07777);
    } else if (status.st_nlink == 1) {
      const std::string folder = FolderOf(ImageTarget(image));
      const std::string folderWhy = FolderProblem(folder);
      if (!folderWhy.empty()) {
        why = "its folder " + folder + " may not be written (" + folderWhy +
              "), and each save replaces the image there";
        fix = "make the folder writable or work on a copy elsewhere";
      }
    }
    if (!why.empty()) {
      close(fd);
      *problem = Refusal(image, why, fix);
      return false;
    }
  }
  if (flock(fd, (writes ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    *problem = error == EWOULDBLOCK
                   ? "the simulated player " + image +
                         " is in use by another mpman; try again when it has finished"
                   : "cannot lock the simulated player " + image + ": " + std::strerror(error);
    return false;
  }
  for (int old : fds_) close(old);
  fds_ = {fd};
  made_ = made ? image : std::string();
  mode_ = status.st_mode & 07777;
  owner_ = status.st_uid;
  group_ = status.st_gid;
  return true;
}

bool ImageLock::WriteInPlace(const std::string&) {
  struct stat status {};
  return !fds_.empty() && fstat(fds_.back(), &status) == 0 && status.st_nlink > 1;
}

bool ImageLock::BeforeReplace(std::FILE* temporary, const std::string& path, std::string* error) {
  const int fd = fileno(temporary);
  if (fds_.empty()) return true;  // not locked by this host: nothing to hand on
  // The image's mode and owner; a group the user is not in stays the user's own.
  if (fchmod(fd, mode_) != 0 ||
      (fchown(fd, owner_, group_) != 0 && fchown(fd, static_cast<uid_t>(-1), group_) != 0 &&
       errno != EPERM)) {
    *error = "simulator image '" + path +
             "': cannot give its new copy the image's mode: " + std::strerror(errno);
    return false;
  }
  // Locked before the rename makes it the image, and held to the end, as the old one is.
  const int held = dup(fd);
  if (held < 0 || flock(held, LOCK_EX | LOCK_NB) != 0) {
    *error = "simulator image '" + path + "': cannot lock its new copy: " + std::strerror(errno);
    if (held >= 0) close(held);
    return false;
  }
  fds_.push_back(held);
  return true;
}

}  // namespace mpman::host
