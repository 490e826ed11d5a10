// The one rule for stored names, and the PC file name a stored name is copied out under.
#include <gtest/gtest.h>

#include <string>

#include "device/stored_name.h"

namespace mpman {
namespace {

// The count is of pieces, not bytes: 118 copies of the two-byte "\xC3\xA9" make 236 bytes.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(StoredName, WhatThePlayerMayHold) {
  struct Case {
    std::string name;
    NameProblem problem;
  };
  // The two runs of "n" pin the limit from both sides, 235 bytes accepted and 236 refused. Only
  // "." and ".." count as dot names; "..." is an ordinary name.
  const Case cases[] = {
      {"song.mp3", NameProblem::kNone},
      // Characters of a Linux file's name that another system would refuse are kept.
      {"tab\tname.txt", NameProblem::kNone},
      {"what?.txt", NameProblem::kNone},
      {"12:30 take.mp3", NameProblem::kNone},
      {"back\\slash.txt", NameProblem::kNone},
      {"trailing.", NameProblem::kNone},
      {"...", NameProblem::kNone},
      {Repeat("n", 235), NameProblem::kNone},
      {Repeat("n", 236), NameProblem::kTooLong},
      {Repeat("\xC3\xA9", 118), NameProblem::kTooLong},  // 236 bytes, 118 characters
      {"", NameProblem::kEmpty},
      {".", NameProblem::kDotName},
      {"..", NameProblem::kDotName},
      {"music/song.mp3", NameProblem::kSlash},
      {"/", NameProblem::kSlash},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredNameProblem(c.name.c_str(), c.name.size()), c.problem) << c.name;
  }
}

TEST(StoredName, ProblemsInWords) {
  char text[96];
  // The length passed in shows up in the too-long text only; the slash text leaves its 3 out.
  EXPECT_STREQ(DescribeNameProblem(NameProblem::kTooLong, 240, text, sizeof text),
               "has 240 bytes; the player keeps 235 at most");
  EXPECT_STREQ(DescribeNameProblem(NameProblem::kSlash, 3, text, sizeof text), "holds a '/'");
}

TEST(StoredName, LocalFileNameMapsOnlyWhatCannotBeAFile) {
  struct Case {
    std::string name;
    std::size_t maxBytes;
    std::string local;
  };
  const std::string longStem = Repeat("a", 300);
  // At a limit of 20, ".mp3" takes 4 bytes and leaves 16, which is eight two-byte characters. At
  // 19 the 15 bytes left hold seven, and the odd byte stays unused rather than splitting a
  // character, so the result has 18 bytes.
  const Case cases[] = {
      {"song.mp3", 255, "song.mp3"},
      {"tab\tname.txt", 255, "tab\tname.txt"},
      {"12:30 take.mp3", 255, "12:30 take.mp3"},
      {"...", 255, "..."},
      {"a/b.txt", 255, "a_b.txt"},
      {"/", 255, "_"},
      {".", 255, "_."},
      {"..", 255, "_.."},
      {"", 255, "unnamed"},
      // Too long for the folder: cut before the extension, at a character's start.
      {longStem + ".mp3", 20, Repeat("a", 16) + ".mp3"},
      {Repeat("\xC3\xA9", 20) + ".mp3", 20, Repeat("\xC3\xA9", 8) + ".mp3"},
      {Repeat("\xC3\xA9", 20) + ".mp3", 19, Repeat("\xC3\xA9", 7) + ".mp3"},
  };
  for (const Case& c : cases) {
    // Larger than the highest limit in the table, 255, so maxBytes decides the cut and not the
    // buffer.
    char out[512];
    const int changed = LocalFileName(c.name.c_str(), c.maxBytes, out, sizeof out);
    EXPECT_EQ(out, c.local) << c.name;
    // The expected flag follows from the row itself: 0 for "...", which stays as it is, 1 for the
    // empty name, which becomes "unnamed".
    EXPECT_EQ(changed, c.local != c.name ? 1 : 0) << c.name;
    EXPECT_LE(std::string(out).size(), c.maxBytes) << c.name;
  }
}

}  // namespace
}  // namespace mpman
