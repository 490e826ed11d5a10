// The plug-in's PC file name of a stored name, and the words for a row it refuses: which rows
// land as stored, which under a Windows-safe name, which are refused and why.
#include "transfer/download_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace mpman {
namespace {

TEST(DownloadName, EachStoredNameLandsAsStoredRenamedOrNotAtAll) {
  struct Case {
    const char* stored;
    DownloadName kind;
    const char* file;
  };
  const Case cases[] = {
      {"song.mp3", DownloadName::kAsStored, "song.mp3"},
      {"sub\\song.mp3", DownloadName::kAsStored, "song.mp3"},
      // What lies before the last backslash is no part of the file's name.
      {"x/y\\z.mp3", DownloadName::kAsStored, "z.mp3"},
      {"a\tb\\c.mp3", DownloadName::kAsStored, "c.mp3"},
      {"a\\b\\NUL.txt", DownloadName::kRenamed, "_NUL.txt"},
      {"what?.txt", DownloadName::kRenamed, "what_.txt"},
      {"song.mp3.", DownloadName::kRenamed, "song.mp3_"},
      {"x/y.txt", DownloadName::kUnwritable, ""},
      {"tab\there", DownloadName::kUnwritable, ""},
      {"del\x7F", DownloadName::kUnwritable, ""},
      {"folder\\", DownloadName::kUnwritable, ""},
      {"sub\\..", DownloadName::kUnwritable, ""},
      {".", DownloadName::kUnwritable, ""},
      {"", DownloadName::kUnwritable, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(PlugInFileName(c.stored, out, sizeof out), c.kind) << c.stored;
    EXPECT_STREQ(out, c.file) << c.stored;
  }
}

TEST(DownloadName, ARefusalSaysWhyAndWhatTheUserCanDo) {
  struct Case {
    const char* stored;
    const char* text;
  };
  const Case cases[] = {
      {"x/y.txt",
       "entry 4 ('x/y.txt') cannot be saved: its name holds a '/'; delete it in the contents "
       "dialog"},
      {"tab\there",
       "entry 4 ('tab?here') cannot be saved: its name holds a control character; delete it in "
       "the contents dialog"},
      {"folder\\",
       "entry 4 ('folder\\') cannot be saved: its name ends in a backslash; delete it in the "
       "contents dialog"},
      {"sub\\..",
       "entry 4 ('sub\\..') cannot be saved: its name is a folder's (. or ..); delete it in the "
       "contents dialog"},
      {"", "entry 4 ('') cannot be saved: its name is empty; delete it in the contents dialog"},
  };
  for (const Case& c : cases) {
    char text[256];
    EXPECT_STREQ(DescribeUnwritableName(c.stored, 3, c.stored, text, sizeof text), c.text);
  }
}

// The refusal becomes the record's error text, which keeps 127 characters: a long name is cut,
// marked so, and the reason and the advice stay whole.
TEST(DownloadName, ALongNameIsCutSoThatTheRefusalFitsTheErrorText) {
  const std::string stored = std::string(200, 'a') + "/b.mp3";
  char text[256];
  DescribeUnwritableName(stored.c_str(), 63, stored.c_str(), text, sizeof text);
  const std::string shown = text;
  EXPECT_EQ(shown.size(), 127u) << shown;
  EXPECT_EQ(shown.rfind("entry 64 ('aaa", 0), 0u) << shown;
  const std::string end =
      "...') cannot be saved: its name holds a '/'; delete it in the contents dialog";
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
}

}  // namespace
}  // namespace mpman
