// The PC files a run must never destroy: the simulated player's image it has open, its
// settings file and its trace, whatever a row's name, --trace or map --svg names, by any path
// that leads to them; and get's staging leftovers, removed only when provably get's own.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

constexpr char kImageWords[] = "the simulated player's image that this run has open";

// A player whose rows bear the names of the files around it: row 1 player.img, 2 link.img,
// 3 my.ini, 4 tr.txt, 5 plain.txt. link.img is a symbolic link to the image, hard.img a hard
// link of it, my.ini a settings file choosing it.
class MpmanGuardedFiles : public MpmanProgram {
 protected:
  void SetUp() override {
    const std::vector<std::string> names = {"player.img", "link.img", "my.ini", "tr.txt",
                                            "plain.txt"};
    std::filesystem::create_directory(Path("up"));
    std::vector<std::string> put = {"--quiet", "put"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      Write("up/" + std::to_string(i + 1) + ".txt", RowBytes(static_cast<int>(i) + 1));
      put.push_back("up/" + std::to_string(i + 1) + ".txt");
    }
    ASSERT_EQ(OnPlayer(put).status, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(OnPlayer({"--quiet", "mv", std::to_string(i + 1), names[i]}).status, 0);
    }
    std::filesystem::create_symlink("player.img", Path("link.img"));
    std::filesystem::create_hard_link(Path("player.img"), Path("hard.img"));
    Write("my.ini", "[Vornex]\nRIOdevice=sim:player.img\n");
    image_ = Read("player.img");
  }
  static std::string RowBytes(int row) { return "the bytes of row " + std::to_string(row) + "\n"; }
  // The player as it was: the same bytes, and every row still listed.
  void ExpectImageWhole() {
    EXPECT_TRUE(Read("player.img") == image_) << "the image changed";
    const Outcome listed = OnPlayer({"ls"});
    EXPECT_DONE(listed);
    EXPECT_NE(listed.err.find("mpman: 5 files"), std::string::npos) << listed.err;
  }
  std::string image_;
};

TEST_F(MpmanGuardedFiles, GetRefusesARowWhoseCopyWouldReplaceOne) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int row;
    std::string name;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"the image by its own name", {"--port", "sim:player.img"}, 1, "player.img", kImageWords},
      {"the image opened through a symbolic link",
       {"--port", "sim:link.img"},
       1,
       "player.img",
       kImageWords},
      {"the symbolic link the image is opened by",
       {"--port", "sim:link.img"},
       2,
       "link.img",
       kImageWords},
      {"the image opened by a hard link", {"--port", "sim:hard.img"}, 1, "player.img", kImageWords},
      {"the settings file", {"--config", "my.ini"}, 3, "my.ini", "the settings file of this run"},
      {"the trace",
       {"--port", "sim:player.img", "--trace", "tr.txt"},
       4,
       "tr.txt",
       "the trace file that this run writes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    // Row 5 after the refused one: the rows after it still come.
    for (const std::string& word : {std::string("get"), std::to_string(c.row), std::string("5")}) {
      args.push_back(word);
    }
    const Outcome got = Mpman(args);
    EXPECT_EQ(got.status, 1) << got.err;
    EXPECT_NE(got.err.find("mpman: row " + std::to_string(c.row) + ", " + c.name +
                           ", is not copied: " + c.name + " in the current folder is " + c.words +
                           "; copy it into another folder with -o DIR, or give the row another "
                           "name with mpman mv " +
                           std::to_string(c.row) + " NAME\n"),
              std::string::npos)
        << got.err;
    EXPECT_EQ(Read("plain.txt"), RowBytes(5));
    std::filesystem::remove(Path("plain.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.img")));
    EXPECT_EQ(Read("my.ini"), "[Vornex]\nRIOdevice=sim:player.img\n");
    ExpectImageWhole();
  }
  // The trace holds the run's port accesses, not the row.
  EXPECT_EQ(Read("tr.txt").rfind("out 37A", 0), 0u);

  // The reproducer as a user meets it: get --all in the image's folder.
  const Outcome all = OnPlayer({"--quiet", "get", "--all"});
  EXPECT_EQ(all.status, 1) << all.err;
  ExpectImageWhole();
  EXPECT_EQ(Read("tr.txt"), RowBytes(4)) << "a file the run does not hold is replaced as ever";
  // Elsewhere the row arrives under its name.
  std::filesystem::create_directory(Path("out"));
  EXPECT_DONE(OnPlayer({"--quiet", "get", "1", "-o", "out"}));
  EXPECT_EQ(Read("out/player.img"), RowBytes(1));
}

TEST_F(MpmanGuardedFiles, TraceOrSvgNamingOneIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string refusal;
  };
  const std::string nothing = "; nothing was written: give ";
  const std::vector<Case> cases = {
      {"the trace on the image",
       {"--port", "sim:player.img", "--trace", "player.img", "ls"},
       "--trace player.img is " + std::string(kImageWords) + nothing + "--trace a file of its own"},
      {"the trace on a symbolic link to the image",
       {"--port", "sim:player.img", "--trace", "link.img", "ls"},
       "--trace link.img is " + std::string(kImageWords) + nothing + "--trace a file of its own"},
      {"the trace on a hard link of the image",
       {"--port", "sim:player.img", "--trace", "hard.img", "put", "up/1.txt"},
       "--trace hard.img is " + std::string(kImageWords) + nothing + "--trace a file of its own"},
      {"the trace on the settings file",
       {"--config", "my.ini", "--trace", "my.ini", "ls"},
       "--trace my.ini is the settings file of this run" + nothing + "--trace a file of its own"},
      {"the map on the image",
       {"--port", "sim:player.img", "map", "--svg", "./player.img"},
       "--svg ./player.img is " + std::string(kImageWords) + nothing + "--svg a file of its own"},
      {"the map on the trace",
       {"--port", "sim:player.img", "--trace", "tr.txt", "map", "--svg", "tr.txt"},
       "--svg tr.txt is the trace file that this run writes" + nothing + "--svg a file of its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome refused = Mpman(c.args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "mpman: " + c.refusal + "\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Read("my.ini"), "[Vornex]\nRIOdevice=sim:player.img\n");
    ExpectImageWhole();
  }
  // A file of its own takes the trace and the map.
  EXPECT_DONE(OnPlayer({"--trace", "t.txt", "map", "--svg", "map.svg"}));
  EXPECT_NE(Read("map.svg").find("<svg"), std::string::npos);
  EXPECT_EQ(Read("t.txt").rfind("out 37A", 0), 0u);
}

// What get removes from its folder before it copies: only a staging file that carries the
// mark a get gave it (the killed get's leftover, in mpman_get_test.cpp), never a file that
// merely bears such a name.
TEST_F(MpmanGuardedFiles, FilesNamedLikeAStagingFileStay) {
  std::filesystem::create_directory(Path("out"));
  Write("up/.mpman-get-Ab12Cd", "stored under a staging name");
  ASSERT_EQ(OnPlayer({"--quiet", "put", "up/.mpman-get-Ab12Cd"}).status, 0);
  EXPECT_DONE(OnPlayer({"--quiet", "get", "6", "-o", "out"}));
  ASSERT_EQ(Read("out/.mpman-get-Ab12Cd"), "stored under a staging name");

  Write("out/.mpman-get-Zz99Yy", "the user's own");
  // A copy of a marked staging file: its mark names the inode it was made on, not this one.
  Write("out/.mpman-get-Cp0000", "a copy");
  struct stat status {};
  ASSERT_EQ(stat(Path("out/.mpman-get-Cp0000").c_str(), &status), 0);
  const std::string foreign =
      "mpman get " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);
  const bool marked = setxattr(Path("out/.mpman-get-Cp0000").c_str(), "user.mpman.get-staging",
                               foreign.data(), foreign.size(), 0) == 0;

  const Outcome next = OnPlayer({"get", "5", "-o", "out"});
  EXPECT_DONE(next);
  EXPECT_EQ(next.err.find("removed"), std::string::npos) << next.err;
  EXPECT_EQ(Read("out/.mpman-get-Ab12Cd"), "stored under a staging name");
  EXPECT_EQ(Read("out/.mpman-get-Zz99Yy"), "the user's own");
  EXPECT_EQ(Read("out/.mpman-get-Cp0000"), "a copy") << (marked ? "marked" : "no xattrs here");
  EXPECT_EQ(Read("out/plain.txt"), RowBytes(5));
}

}  // namespace
}  // namespace mpman::cli::test
