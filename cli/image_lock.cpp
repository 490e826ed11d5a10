/*
 * Holds an exclusive flock through a descriptor the object keeps, so the lock lasts until the
 * object goes or a later Take succeeds.
 */
#include "cli/image_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mpman::cli {

ImageLock::~ImageLock() {
  if (fd_ >= 0) close(fd_);
}

bool ImageLock::Take(const std::string& image, std::string* problem) {
  const std::string path = image + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *problem =
        "cannot make the lock file " + path + " of the simulated player: " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may change errno, as the message below depends on it.
    const int error = errno;
    close(fd);
    *problem = error == EWOULDBLOCK
                   ? "the simulated player " + image +
                         " is in use by another mpman; try again when it has finished"
                   : "cannot lock the simulated player " + image + ": " + std::strerror(error);
    return false;
  }
  // Reached only with the new lock held, so a failed Take leaves an earlier one in place.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace mpman::cli
