// The habits users bring from mtools, gphoto2 and rsync: files chosen by name or pattern
// wherever a row is taken, get -o - to stdout, put - from stdin, --skip-existing, --dry-run
// that changes nothing, and -o DIR --mkdir.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

class Habits : public MpmanProgram {
 protected:
  void SetUp() override {
    Write("song1.mp3", Pattern(20000, 1));
    Write("song2.mp3", Pattern(9000, 2));
    Write("notes.txt", "first notes");
    std::filesystem::create_directory(Path("b"));
    Write("b/notes.txt", "second notes");
    ASSERT_EQ(OnPlayer({"-q", "put", "song1.mp3", "song2.mp3", "notes.txt"}).status, 0);
  }
  // The names in the order ls lists them.
  std::vector<std::string> Names() {
    const Outcome ls = OnPlayer({"ls", "--json"});
    std::vector<std::string> names;
    for (std::size_t at = ls.out.find("\"name\": \""); at != std::string::npos;
         at = ls.out.find("\"name\": \"", at + 1)) {
      const std::size_t start = at + 9;
      names.push_back(ls.out.substr(start, ls.out.find('"', start) - start));
    }
    return names;
  }
  // The image's inode: the simulator replaces the file whenever it wrote to the player.
  ino_t Inode() const {
    struct stat status {};
    return stat(Path("player.img").c_str(), &status) == 0 ? status.st_ino : 0;
  }
  std::vector<std::string> Folder(const std::string& name) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path(name))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Habits, RowsByNameAndPatternWhereverARowIsTaken) {
  std::filesystem::create_directory(Path("out"));
  const Outcome get = OnPlayer({"-q", "get", "song*.mp3", "-o", "out"});
  EXPECT_DONE(get);
  EXPECT_EQ(Folder("out"), (std::vector<std::string>{"song1.mp3", "song2.mp3"}));
  EXPECT_TRUE(Read("out/song2.mp3") == Read("song2.mp3"));

  EXPECT_DONE(OnPlayer({"-q", "order", "notes.txt", "song2.mp3"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"notes.txt", "song2.mp3", "song1.mp3"}));
  EXPECT_DONE(OnPlayer({"-q", "mv", "song1.mp3", "intro.mp3"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"notes.txt", "song2.mp3", "intro.mp3"}));

  const Outcome rm = OnPlayer({"rm", "notes.txt"});
  EXPECT_DONE(rm);
  EXPECT_EQ(rm.err, "mpman: deleted 1 file from the player: notes.txt\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"song2.mp3", "intro.mp3"}));

  // What names nothing, or a row too many, is refused with the player as it was.
  const ino_t unwritten = Inode();
  struct Refusal {
    std::vector<std::string> args;
    const char* err;
  };
  const Refusal kRefusals[] = {
      {{"get", "*.wav"}, "mpman: no file on the player matches *.wav (see mpman ls)\n"},
      {{"rm", "notes.txt"},
       "mpman: there is no file named notes.txt on the player (see mpman ls)\n"},
      {{"mv", "*.mp3", "x.mp3"},
       "mpman: *.mp3 names 2 rows; mv renames one row at a time; nothing was changed\n"},
      {{"order", "intro.mp3", "2"},
       "mpman: row 2 is given twice; each row takes one place; nothing was changed\n"},
  };
  for (const Refusal& r : kRefusals) {
    const Outcome outcome = OnPlayer(r.args);
    EXPECT_EQ(outcome.status, 1) << r.err;
    EXPECT_EQ(outcome.err, r.err);
  }
  EXPECT_EQ(Inode(), unwritten) << "a refusal wrote to the player";
}

// A word in brackets is a pattern like any other, not a list: a file named 3 is '[3]', and
// '[ns]*' takes notes.txt and the songs.
TEST_F(Habits, AWordInBracketsIsAPattern) {
  Write("3", "the file named three");
  ASSERT_EQ(OnPlayer({"-q", "put", "3"}).status, 0);
  const Outcome named = OnPlayer({"-q", "get", "[3]", "-o", "-"});
  EXPECT_DONE(named);
  EXPECT_EQ(named.out, "the file named three");
  const Outcome row = OnPlayer({"-q", "get", "3", "-o", "-"});
  EXPECT_DONE(row);
  EXPECT_EQ(row.out, "first notes");
  std::filesystem::create_directory(Path("out"));
  EXPECT_DONE(OnPlayer({"-q", "get", "[ns]*", "-o", "out"}));
  EXPECT_EQ(Folder("out"), (std::vector<std::string>{"notes.txt", "song1.mp3", "song2.mp3"}));
  const Outcome list = OnPlayer({"get", "[1,2]"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, "mpman: no file on the player matches [1,2] (see mpman ls)\n");
  // A file of such a name is stored as the one file it is.
  Write("[a,b]", "bracketed");
  const Outcome put = OnPlayer({"put", "--dry-run", "[a,b]"});
  EXPECT_DONE(put);
  EXPECT_EQ(put.out.rfind("the file would fit: 1 file, 9 bytes,", 0), 0u) << put.out;
}

// Two files of one name: the name alone is not enough to say which, --all-matches takes both.
TEST_F(Habits, ANameSeveralRowsBearIsToldAndTakenOnlyWithAllMatches) {
  ASSERT_EQ(OnPlayer({"-q", "put", "b/notes.txt"}).status, 0);
  const ino_t unwritten = Inode();
  const Outcome refused = OnPlayer({"rm", "notes.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "mpman: 2 rows are named notes.txt: rows 3 and 4; give the row (see mpman ls), or "
            "--all-matches to take them all\n");
  EXPECT_EQ(Inode(), unwritten);
  EXPECT_EQ(OnPlayer({"mv", "notes.txt", "x.txt"}).status, 1);
  EXPECT_EQ(Inode(), unwritten);

  const Outcome both = OnPlayer({"rm", "--all-matches", "notes.txt"});
  EXPECT_DONE(both);
  EXPECT_EQ(both.err, "mpman: deleted 2 files from the player: notes.txt, notes.txt\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"song1.mp3", "song2.mp3"}));
}

TEST_F(Habits, GetToStdoutAndPutFromStdin) {
  const Outcome out = OnPlayer({"-q", "get", "song1.mp3", "-o", "-"});
  EXPECT_DONE(out);
  EXPECT_TRUE(out.out == Read("song1.mp3")) << out.out.size() << " bytes on stdout";
  EXPECT_EQ(out.err, "");
  // One file only: two would run together.
  const Outcome two = OnPlayer({"get", "song*", "-o", "-"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(two.err,
            "mpman: get -o - writes one file to stdout, and 2 rows were chosen; give one row\n");

  // A reader that stops early: mpman ends as cat does, and leaves no copy in TMPDIR.
  std::filesystem::create_directory(Path("tmp"));
  Write("big.bin", Pattern(3 * 1048576, 3));
  ASSERT_EQ(OnPlayer({"-q", "put", "big.bin"}).status, 0);
  Child head({folder_.path(), {"TMPDIR=" + Path("tmp")}, ""},
             Script{"mpman -q -p sim:player.img get big.bin -o - | head -c 10 >/dev/null; "
                    "echo \"${PIPESTATUS[0]}\""});
  const Outcome stopped = head.Finish();
  EXPECT_EQ(stopped.out, "141\n") << stopped.err;
  EXPECT_EQ(stopped.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
  ASSERT_EQ(OnPlayer({"-q", "rm", "big.bin"}).status, 0);

  const std::string bytes = Pattern(30000, 9) + std::string("\0tail", 5);
  const Outcome in = test::Run({folder_.path(), {}, bytes},
                               {"-q", "-p", "sim:player.img", "put", "-", "--name", "live.mp3"});
  EXPECT_DONE(in);
  EXPECT_EQ(Names(), (std::vector<std::string>{"song1.mp3", "song2.mp3", "notes.txt", "live.mp3"}));
  const Outcome back = OnPlayer({"-q", "get", "4", "-o", "-"});
  EXPECT_DONE(back);
  EXPECT_TRUE(back.out == bytes) << back.out.size() << " bytes back";

  struct Refusal {
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* err;
  };
  const Refusal kRefusals[] = {
      {{"put", "-"},
       "x",
       2,
       "mpman: FILE: - (stdin) needs --name NAME, the name to store it under (mpman put "
       "--help)\n"},
      {{"put", "-", "--name", "e.txt"},
       "",
       1,
       "mpman: -: it is empty, and the player stores no empty files; nothing was stored\n"},
      {{"put", "one.txt", "two.txt", "--name", "x.txt"},
       "",
       2,
       "mpman: --name: --name names one file; give one FILE (or -) (mpman put --help)\n"},
  };
  for (const Refusal& r : kRefusals) {
    std::vector<std::string> args = r.args;
    args.insert(args.begin(), {"-p", "sim:player.img"});
    const Outcome outcome = test::Run({folder_.path(), {}, r.input}, args);
    EXPECT_EQ(outcome.status, r.status) << r.err;
    EXPECT_EQ(outcome.err, r.err);
  }
  EXPECT_EQ(Names().size(), 4u);
}

// put --skip-existing leaves out what the player has by name and size: run twice, it stores
// once; a file of that name but another size is stored.
TEST_F(Habits, SkipExistingTwiceStoresOnce) {
  Write("new.mp3", Pattern(5000, 4));
  const Outcome first = OnPlayer({"put", "--skip-existing", "song1.mp3", "new.mp3"});
  EXPECT_DONE(first);
  EXPECT_NE(first.err.find("mpman: skipped song1.mp3: row 1 is song1.mp3, of the same size\n"),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("mpman: stored 1 file, 5,000 bytes (5.0 kB);"), std::string::npos)
      << first.err;
  const ino_t after = Inode();
  const Outcome second = OnPlayer({"put", "--skip-existing", "song1.mp3", "new.mp3"});
  EXPECT_DONE(second);
  EXPECT_NE(second.err.find("mpman: nothing to store: the player has every file already "
                            "(--skip-existing)\n"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(Inode(), after) << "the second run wrote to the player";
  EXPECT_EQ(Names(), (std::vector<std::string>{"song1.mp3", "song2.mp3", "notes.txt", "new.mp3"}));

  Write("new.mp3", Pattern(6000, 4));
  EXPECT_DONE(OnPlayer({"-q", "put", "--skip-existing", "new.mp3"}));
  EXPECT_EQ(Names().size(), 5u);
}

// --dry-run of rm, mv and order says what would happen on stdout and writes nothing.
TEST_F(Habits, DryRunChangesNothing) {
  const std::string before = Read("player.img");
  const ino_t unwritten = Inode();
  struct Case {
    std::vector<std::string> args;
    const char* out;
  };
  const Case kCases[] = {
      {{"rm", "--dry-run", "song*.mp3"},
       "would delete 2 files: 1 song1.mp3, 2 song2.mp3; nothing was changed (--dry-run)\n"},
      {{"rm", "-n", "--all"},
       "would delete 3 files: 1 song1.mp3, 2 song2.mp3, 3 notes.txt; nothing was changed "
       "(--dry-run)\n"},
      {{"mv", "--dry-run", "2", "b.mp3"},
       "would rename row 2, song2.mp3, to b.mp3; nothing was changed (--dry-run)\n"},
      {{"order", "--dry-run", "3"},
       "new order would be: 1 notes.txt, 2 song1.mp3, 3 song2.mp3; nothing was changed "
       "(--dry-run)\n"},
  };
  for (const Case& c : kCases) {
    const Outcome outcome = OnPlayer(c.args);
    EXPECT_DONE(outcome);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(Inode(), unwritten) << c.out;
  }
  EXPECT_TRUE(Read("player.img") == before) << "a dry run changed the image";
  // A dry run checks as the job does.
  const Outcome bad = OnPlayer({"mv", "--dry-run", "2", "b.txt"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
}

TEST_F(Habits, GetMakesItsFolderWithMkdir) {
  const Outcome missing = OnPlayer({"get", "1", "-o", "new/deep"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "mpman: there is no folder new/deep; mpman get -o new/deep --mkdir makes it\n");
  EXPECT_FALSE(std::filesystem::exists(Path("new")));
  EXPECT_DONE(OnPlayer({"-q", "get", "1", "-o", "new/deep", "--mkdir"}));
  EXPECT_TRUE(Read("new/deep/song1.mp3") == Read("song1.mp3"));
}

}  // namespace
}  // namespace mpman::cli::test
