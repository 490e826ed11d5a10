// The PC files that a run of mpman must leave as they are, whatever a row's name, -o, --trace
// or map --svg names: the simulated player's image it has open, the settings file it read and
// the trace it writes. A row named like the image, downloaded into the image's folder, would
// otherwise replace the player's whole memory with the row's bytes.
//
// Each file is known by its device and inode, as taken when it was guarded and as its path
// gives them at each look (the simulator saves by renaming a new file over the image), so that
// another spelling of its path, a symbolic link to it or a hard link of it is found too.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace mpman::host {

class FileGuard {
 public:
  // Guards the file at path (followed through symbolic links), which what describes for the
  // messages: "the simulated player's image that this run has open". A path that names no
  // file yet is looked at again at each check.
  void Guard(const std::string& path, const std::string& what);

  // What the file at path is when writing, replacing or removing it would touch a guarded
  // file: the path is one (by any name or through a symbolic link), or a symbolic link to one.
  // Empty when it is none, also when nothing bears the name.
  std::string Held(const std::string& path) const;
  // The same for a file already open.
  std::string HeldOpen(int descriptor) const;

 private:
  struct Kept {
    std::string path;
    std::string what;
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::string Matching(dev_t device, ino_t inode) const;
  std::vector<Kept> kept_;
};

// Opens path to be written anew, as fopen's "w" does, unless it is a guarded file; checked on
// the open file, so that no rename in between can slip one in. Only a regular file is emptied:
// a terminal or a pipe (/dev/stderr) is written as it stands. Null with *held set to what the
// guarded file is, or with *held empty and errno set when the system refused.
std::FILE* OpenToWrite(const FileGuard& guard, const std::string& path, std::string* held);

}  // namespace mpman::host
