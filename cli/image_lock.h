// One mpman at a time on a simulated player's image. Two runs on one image would each load
// it, change it and save it whole, and the later save would drop what the earlier one stored.
// The lock is an flock on IMAGE.lock beside the image (the image itself is replaced by every
// save, so a lock on it would not hold); the file stays, the lock ends with the process.
#pragma once

#include <string>

namespace mpman::cli {

class ImageLock {
 public:
  ImageLock() = default;
  ~ImageLock();
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  // Takes the lock of image at once or not at all. False with problem, one line naming the
  // image: in use by another mpman, or the lock file cannot be made.
  bool Take(const std::string& image, std::string* problem);

 private:
  int fd_ = -1;
};

}  // namespace mpman::cli
