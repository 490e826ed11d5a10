// BaseName and ExtensionOf return positions inside the path they were given.
#include "transfer/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace mpman {
namespace {

// Slash, backslash and colon all count as separators, and whichever comes last decides, so
// "mixed/dir\x:y" gives "y".
TEST(PathTest, BaseNameIsWhatFollowsTheLastSeparator) {
  struct Case {
    const char* path;
    // Must be a suffix of path, because the expected position is worked out from the two lengths:
    // "C:song.mp3" gives 10 - 8, offset 2.
    const char* base;
  };
  const Case cases[] = {
      {"C:\\MUSIC\\Song.Mp3", "Song.Mp3"},
      {"D:\\My.Music\\track", "track"},
      {"song.mp3", "song.mp3"},
      {"/home/u/a.txt", "a.txt"},
      {"C:song.mp3", "song.mp3"},
      {"mixed/dir\\x:y", "y"},
      {"folder\\", ""},
      {"C:", ""},
      {"/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const char* base = BaseName(c.path);
    EXPECT_STREQ(base, c.base) << c.path;
    // A position inside the given string, not a copy.
    EXPECT_EQ(base, c.path + std::strlen(c.path) - std::strlen(c.base)) << c.path;
  }
}

// Separators do not stop the search, so a full stop in a folder name counts when the file name has
// none.
TEST(PathTest, ExtensionIsWhatFollowsTheLastFullStopAnywhere) {
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"C:\\MUSIC\\Song.Mp3", "Mp3"},
      {"D:\\My.Music\\track", "Music\\track"},
      {"archive.tar.gz", "gz"},
      {"noext", ""},
      {"trailing.", ""},
      {".hidden", "hidden"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const char* extension = ExtensionOf(c.path);
    EXPECT_STREQ(extension, c.extension) << c.path;
    // For "archive.tar.gz" this is 14 - 2, offset 12. Without a full stop the result must be the
    // path's own terminator, not null or a separate empty string.
    EXPECT_EQ(extension, c.path + std::strlen(c.path) - std::strlen(c.extension)) << c.path;
  }
}

}  // namespace
}  // namespace mpman
