// One writer or several readers at a time on a simulated player's image. Two runs that both
// change an image would each load it, change it and save it whole, and the later save would
// drop what the earlier one stored.
//
// The lock is an flock on the image file itself, opened through whatever links lead to it,
// so that a symbolic or a hard link reaches the same lock; nothing is made beside the image
// for it. The simulator saves by writing a temporary beside the image and renaming it over
// the image; as the save hook (sim/image_save_hook.h) this lock gives that temporary the
// image's mode and owner and takes its own lock on it before the rename, so that the file
// that becomes the image is locked from its first moment. A file that hard links share is
// written in place instead, as a rename would part it from its other names.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "sim/image_save_hook.h"

namespace mpman::host {

// The file a simulated player's image path names: a symbolic link followed to its target
// (also a target that does not exist yet), so that the simulator's temporary and its rename
// land beside the target and the link stays. A path that is no link comes back as it is.
std::string ImageTarget(const std::string& image);

class ImageLock final : public sim::ImageSaveHook {
 public:
  ImageLock() = default;
  ~ImageLock() override;
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  // Takes the lock of image at once or not at all: shared for a command that only reads the
  // player, exclusive for one that writes. A missing image is made (empty: the simulator
  // formats it; one still empty when the lock ends goes again). False with problem, one line
  // naming the image: in use by another mpman; for a command that writes, an image without
  // write bits or in a folder that may not be written (the save replaces the image there),
  // with what to do; or the system's reason.
  bool Take(const std::string& image, bool writes, std::string* problem);

  bool WriteInPlace(const std::string& path) override;
  bool BeforeReplace(std::FILE* temporary, const std::string& path, std::string* error) override;

 private:
  std::vector<int> fds_;  // the image as opened, then each file that replaced it; all locked
  std::string made_;      // the image when this lock made it
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

}  // namespace mpman::host
