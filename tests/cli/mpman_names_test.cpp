// One table of odd names, each run through put, mv, check, get and recover, which must agree
// on it: a name a Linux file can bear is stored, renamed to, judged sound and copied back as it
// is; one that no file may bear is refused by put and mv, named by check with its rename as
// the way out, and copied out by get and recover under one safe name that both print.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

namespace fs = std::filesystem;

// The name of entry k written straight into the image, as another program might have: the
// info block's spare areas carry the name from sector 1, byte 4 on.
void PokeName(const std::string& image, int entry, const std::string& name) {
  std::string field(236, '\0');
  field.replace(0, name.size(), name);
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  const long block = 3 + 2 * entry;
  for (int at = 0; at < 236;) {
    const int sector = at < 12 ? 1 : 2 + (at - 12) / 16;
    const int offset = at < 12 ? 4 + at : (at - 12) % 16;
    const int count = at < 12 ? 12 - at : 16 - offset;
    file.seekp((block * kSectorsPerBlock + sector) * kSectorBytes + 512 + offset);
    file.write(field.data() + at, count);
    at += count;
  }
}

// 116 two-byte characters and ".txt": 236 bytes, 120 characters.
std::string Utf8Name() {
  std::string name;
  for (int i = 0; i < 116; ++i) name += "\xC3\xA9";
  return name + ".txt";
}

struct NameCase {
  const char* what;
  std::string name;
  bool linuxFile;         // a PC file may bear it, so put gets a file of that name
  std::string refusal;    // put's and mv's words, after "its name " / "the new name "; ""
  std::string checkLine;  // check's finding; "" when sound
  std::string copiedAs;   // the file get and recover write
};

const NameCase kNames[] = {
    {"a tab", "tab\tname.txt", true, "", "", "tab\tname.txt"},
    {"a question mark", "what?.txt", true, "", "", "what?.txt"},
    {"a colon", "12:30 take.mp3", true, "", "", "12:30 take.mp3"},
    {"a backslash", "back\\slash.txt", true, "", "", "back\\slash.txt"},
    {"a trailing dot", "trailing.", true, "", "", "trailing."},
    {"three dots", "...", true, "", "", "..."},
    {"the parent's name", "..", false, "is .., which names a folder",
     "entry 1: the name '..' is a folder's name (. or ..)", "_.."},
    {"a slash written by another program", "a/b.txt", false, "holds a '/', which no file name may",
     "entry 1: the name 'a/b.txt' holds a '/'", "a_b.txt"},
    {"236 bytes of UTF-8", Utf8Name(), true,
     "has 236 bytes (120 characters); the player keeps 235 bytes at most", "", ""},
};

class Names : public MpmanProgram, public testing::WithParamInterface<NameCase> {};

TEST_P(Names, PutMvCheckGetAndRecoverAgree) {
  const NameCase& c = GetParam();
  const std::string content = "the bytes of " + std::string(c.what);

  // put: the file's own name, or the refusal.
  if (c.linuxFile) {
    Write(c.name, content);
    Outcome put = OnPlayer({"-q", "put", c.name});
    if (c.refusal.empty()) {
      EXPECT_DONE(put);
    } else {
      EXPECT_EQ(put.status, 1);
      EXPECT_NE(put.err.find(": its name " + c.refusal + ", so rename it first"), std::string::npos)
          << put.err;
    }
  }
  // mv: the same verdict for the same name, on a file of the same type (an MP3 file's name
  // keeps .mp3).
  const std::string seed = c.name.ends_with(".mp3") ? "seed.mp3" : "seed.txt";
  Write(seed, content);
  ASSERT_EQ(OnPlayer({"-q", "init", "--yes"}).status, 0);
  ASSERT_EQ(OnPlayer({"-q", "put", seed}).status, 0);
  Outcome mv = OnPlayer({"-q", "mv", "1", c.name});
  if (c.refusal.empty()) {
    EXPECT_DONE(mv);
  } else {
    EXPECT_EQ(mv.status, 1);
    EXPECT_EQ(mv.err, "mpman: the new name " + c.refusal + "; nothing was changed\n");
    if (c.copiedAs.empty()) return;  // nothing on the player bears it
    PokeName(Path("player.img"), 0, c.name);
  }

  // check: sound, or the row's own repair.
  Outcome check = OnPlayer({"check"});
  if (c.checkLine.empty()) {
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  } else {
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, c.checkLine + "\n");
    EXPECT_NE(check.err.find("rename or delete row 1 (mpman mv ROW NAME, mpman rm ROW)"),
              std::string::npos)
        << check.err;
    EXPECT_EQ(check.err.find("init"), std::string::npos) << check.err;
  }

  // get: copied under the name, or the safe one it prints.
  fs::create_directory(Path("out"));
  Outcome get = OnPlayer({"get", "1", "-o", "out"});
  EXPECT_DONE(get);
  EXPECT_EQ(Read("out/" + c.copiedAs), content);
  if (c.copiedAs != c.name) {
    EXPECT_NE(get.err.find("as " + c.copiedAs), std::string::npos) << get.err;
  }
  EXPECT_EQ(get.err.find("initialization"), std::string::npos) << get.err;

  // recover: the deleted file comes back under the same name as get gives it.
  ASSERT_EQ(OnPlayer({"-q", "rm", "1"}).status, 0);
  fs::create_directory(Path("rescued"));
  Outcome recover = OnPlayer({"-q", "recover", "-o", "rescued"});
  EXPECT_DONE(recover);
  EXPECT_EQ(Read("rescued/" + c.copiedAs), content) << recover.out;
}

INSTANTIATE_TEST_SUITE_P(Table, Names, testing::ValuesIn(kNames), [](const auto& p) {
  std::string name = p.param.what;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

}  // namespace
}  // namespace mpman::cli::test
