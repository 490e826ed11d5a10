// What a host adds to the save of a simulated player's image.
//
// The simulator writes with C stdio alone (it runs inside the Windows plug-in too): the image
// is written whole into a temporary file beside it, which then replaces it, so that a save
// cut short leaves the old image whole. A host that knows its file system hooks in here: it
// keeps the file's identity where a replace would split it (a file that hard links share),
// and hands the new file the image's mode, owner and lock before it takes the image's place.
#pragma once

#include <cstdio>
#include <string>

namespace mpman::sim {

class ImageSaveHook {
 public:
  virtual ~ImageSaveHook() = default;
  // True: the image at path is written in place (its bytes overwritten, the file kept).
  virtual bool WriteInPlace(const std::string& path) = 0;
  // The temporary, written whole and flushed, just before it replaces the image at path.
  // False with error stops the save; the image stays as it was.
  virtual bool BeforeReplace(std::FILE* temporary, const std::string& path, std::string* error) = 0;
};

}  // namespace mpman::sim
