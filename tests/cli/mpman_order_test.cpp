// order and mv, checked from the image file: a fresh mpman reads what was stored, the files'
// bytes come back unchanged, and a refusal or a failed write leaves the stored directory as
// it was.
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

class MpmanEdit : public MpmanProgram {
 protected:
  void SetUp() override {
    Write("a.mp3", Pattern(20000, 1));
    Write("b.txt", Pattern(9000, 2));
    Write("c.mp3", Pattern(100, 3));
    ASSERT_EQ(OnPlayer({"--quiet", "put", "a.mp3", "b.txt", "c.mp3"}).status, 0);
  }
  // The names as ls lists them, from a fresh run: what follows the row, size and type.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    const std::string out = OnPlayer({"ls"}).out;
    const std::regex row(" ?[0-9]+ +-?[0-9]+  (mp3|ext)  (.*)");
    std::smatch match;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = out.substr(at, end - at);
      if (std::regex_match(line, match, row)) names.push_back(match[2]);
    }
    return names;
  }
  // Every row copied back into a fresh folder equals the file it was made from.
  void ExpectContents(const std::vector<std::string>& sources) {
    std::filesystem::remove_all(Path("back"));
    std::filesystem::create_directory(Path("back"));
    ASSERT_EQ(OnPlayer({"--quiet", "get", "--all", "-o", "back"}).status, 0);
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), sources.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(Read("back/" + names[i]) == Read(sources[i])) << names[i];
    }
  }
};

TEST_F(MpmanEdit, OrderPutsTheRowsGivenFirstAndKeepsTheRest) {
  Outcome order = OnPlayer({"order", "3", "1"});
  EXPECT_DONE(order);
  EXPECT_EQ(order.err, "mpman: new order: 1 c.mp3, 2 a.mp3, 3 b.txt\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.mp3", "a.mp3", "b.txt"}));
  ExpectContents({"c.mp3", "a.mp3", "b.txt"});

  EXPECT_DONE(OnPlayer({"--quiet", "order", "2-3"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.txt", "c.mp3"}));
}

// A change to what the directory already holds writes nothing; a second file of one name is
// made, as put makes one, with the warning put gives.
TEST_F(MpmanEdit, NoChangeWritesNothingAndASecondNameIsWarnedAbout) {
  const std::string before = Read("player.img");
  // The simulator saves an image it wrote to by replacing the file: a new inode, even for
  // the same bytes.
  auto inode = [&] {
    struct stat status {};
    return stat(Path("player.img").c_str(), &status) == 0 ? status.st_ino : 0;
  };
  const ino_t unwritten = inode();
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case kUnchanged[] = {
      {{"mv", "1", "a.mp3"}, "mpman: row 1 is named a.mp3 already; nothing was changed\n"},
      {{"order", "1", "2"},
       "mpman: the rows given are in that order already; nothing was changed\n"},
  };
  for (const Case& c : kUnchanged) {
    const Outcome outcome = OnPlayer(c.args);
    EXPECT_DONE(outcome);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_TRUE(Read("player.img") == before) << c.err << ": the image changed";
    EXPECT_EQ(inode(), unwritten) << c.err << ": the player was written to";
  }

  const Outcome twin = OnPlayer({"mv", "1", "c.mp3"});
  EXPECT_DONE(twin);
  EXPECT_EQ(twin.err,
            "mpman: warning: row 1 will be another file named c.mp3 (as row 3); mpman get copies "
            "row 3 as c-2.mp3\n"
            "mpman: renamed row 1, a.mp3, to c.mp3\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.mp3", "b.txt", "c.mp3"}));
}

TEST_F(MpmanEdit, MvRenamesAndChecksTheNameAsAnUploadWould) {
  Outcome mv = OnPlayer({"mv", "2", "notes.txt"});
  EXPECT_DONE(mv);
  EXPECT_EQ(mv.err, "mpman: renamed row 2, b.txt, to notes.txt\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "notes.txt", "c.mp3"}));
  ExpectContents({"a.mp3", "b.txt", "c.mp3"});
  EXPECT_DONE(OnPlayer({"--quiet", "mv", "1", "Intro.MP3"}));
  EXPECT_EQ(Names().front(), "Intro.MP3");
}

TEST_F(MpmanEdit, RefusalsAndFailedWritesLeaveTheStoredDirectoryAsItWas) {
  const std::string before = StoredDirectory();
  struct Case {
    std::vector<std::string> args;
    const char* err;
    int status = 1;
  };
  const Case kCases[] = {
      // A row twice can never be an order: a usage error, seen before the player is.
      {{"order", "2", "2"},
       "mpman: ROW: row 2 is given twice; each row takes one place (mpman order --help)\n",
       2},
      {{"order", "4"},
       "mpman: there is no row 4 on the player; it holds 3 files (see mpman ls); nothing was "
       "changed\n"},
      {{"mv", "4", "x.txt"},
       "mpman: there is no row 4 on the player; it holds 3 files (see mpman ls); nothing was "
       "changed\n"},
      {{"mv", "1", "a.txt"},
       "mpman: the file is stored as an MP3 file; its new name must end in .mp3 as well; "
       "nothing was changed\n"},
      {{"mv", "2", "b.mp3"},
       "mpman: the file is not stored as an MP3 file; its new name cannot end in .mp3; nothing "
       "was changed\n"},
      {{"mv", "2", "music/b.txt"},
       "mpman: the new name holds a '/', which no file name may; nothing was changed\n"},
      {{"mv", "2", ".."}, "mpman: the new name is .., which names a folder; nothing was changed\n"},
      {{"mv", "2", ""}, "mpman: the new name is empty; nothing was changed\n"},
      {{"mv", "2", std::string(232, 'n') + ".txt"},
       "mpman: the new name has 236 bytes; the player keeps 235 bytes at most; nothing was "
       "changed\n"},
      // Counted in bytes, as the player keeps them: 116 two-byte characters and ".txt".
      {{"mv", "2",
        [] {
          std::string name;
          for (int i = 0; i < 116; ++i) name += "\xC3\xA9";
          return name + ".txt";
        }()},
       "mpman: the new name has 236 bytes (120 characters); the player keeps 235 bytes at "
       "most; nothing was changed\n"},
  };
  for (const Case& c : kCases) {
    Outcome outcome = OnPlayer(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.err;
    EXPECT_EQ(outcome.err, c.err);
  }
  EXPECT_TRUE(StoredDirectory() == before) << "a refusal changed the stored directory";

  // The player stops answering when the new directory is written: from the first command of
  // the write on, nothing reaches it. Found by moving that point from the first command on.
  bool failedInTheWrite = false;
  for (int command = 1; command < 400 && !failedInTheWrite; ++command) {
    Outcome outcome = OnPlayer({"mv", "2", "late.txt"}, ",failfrom=" + std::to_string(command));
    failedInTheWrite = outcome.err.rfind("mpman: cannot write the player's directory: ", 0) == 0;
    // Before the write, the player could not be used: nothing was tried.
    ASSERT_EQ(outcome.status, failedInTheWrite ? 1 : 8) << outcome.err;
    if (failedInTheWrite) {
      EXPECT_NE(outcome.err.find("did not answer when its directory was read back"),
                std::string::npos)
          << outcome.err;
    }
    EXPECT_TRUE(StoredDirectory() == before) << "command " << command;
  }
  EXPECT_TRUE(failedInTheWrite);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.txt", "c.mp3"}));
}

}  // namespace
}  // namespace mpman::cli::test
