// get as a user meets it: nothing partial is ever left under a file's name, a file already
// there stays as it was unless a complete copy replaces it, two files of one name both
// arrive, and the rows may be ranges, lists or --all.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

class MpmanGet : public MpmanProgram {
 protected:
  void SetUp() override { std::filesystem::create_directory(Path("out")); }
  // The names in out, hidden ones included: no staging folder may be left.
  std::vector<std::string> OutNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path("out"))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(MpmanGet, FailureOrCancelLeavesNoPartialFileAndTheExistingOneAsItWas) {
  const std::string song = Pattern(4 * 1048576, 1);
  Write("song.mp3", song);
  ASSERT_EQ(OnPlayer({"--quiet", "put", "song.mp3"}).status, 0);
  const std::string own = "the user's own older copy";

  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "into an empty folder");
    std::filesystem::remove(Path("out/song.mp3"));
    if (existing) Write("out/song.mp3", own);

    // The player stops answering in the middle of the file.
    Outcome failed = OnPlayer({"get", "1", "-o", "out"}, ",failfrom=60");
    EXPECT_EQ(failed.status, 1);
    const std::string tail =
        std::string(
            "mpman: cannot copy song.mp3: a block could not be read from the player "
            "without errors in 8 attempts (check the cable and the port's bidirectional "
            "mode); song.mp3 was not written") +
        (existing ? ", the file of that name is as it was" : "") + "\n";
    ASSERT_GE(failed.err.size(), tail.size());
    EXPECT_EQ(failed.err.substr(failed.err.size() - tail.size()), tail) << failed.err;

    // Ctrl-C in the middle of the file.
    Child get({folder_.path(), {}, ""},
              {"--port", "sim:player.img,busy=2000", "get", "1", "-o", "out"});
    ASSERT_TRUE(
        get.WaitForLine([](const std::string& line) { return line.rfind("song.mp3: ", 0) == 0; }));
    get.Signal(SIGINT);
    Outcome cancelled = get.Finish();
    EXPECT_EQ(cancelled.status, 130) << cancelled.err;
    const std::string said = "mpman: cancelled; no partial file was left behind\n";
    ASSERT_GE(cancelled.err.size(), said.size());
    EXPECT_EQ(cancelled.err.substr(cancelled.err.size() - said.size()), said) << cancelled.err;

    if (existing) {
      EXPECT_EQ(OutNames(), std::vector<std::string>{"song.mp3"});
      EXPECT_EQ(Read("out/song.mp3"), own);
    } else {
      EXPECT_EQ(OutNames(), std::vector<std::string>{});
    }
  }
  // A complete copy replaces the existing file.
  EXPECT_DONE(OnPlayer({"--quiet", "get", "1", "-o", "out"}));
  EXPECT_TRUE(Read("out/song.mp3") == song);
  EXPECT_EQ(OutNames(), std::vector<std::string>{"song.mp3"});
}

// The second Ctrl-C quits at once, and takes the partial file and its staging folder along.
TEST_F(MpmanGet, SecondCtrlCQuitsAndLeavesNoPartialFile) {
  Write("song.mp3", Pattern(4 * 1048576, 5));
  ASSERT_EQ(OnPlayer({"--quiet", "put", "song.mp3"}).status, 0);
  Write("out/song.mp3", "mine");
  // From its 60th command on the player no longer answers; with the real clock each block
  // then takes its eight attempts, seconds in all, so the second press finds it busy.
  Child get({folder_.path(), {"MPMAN_TEST_CLOCK="}, ""},
            {"--port", "sim:player.img,failfrom=60", "get", "1", "-o", "out"});
  ASSERT_TRUE(
      get.WaitForLine([](const std::string& line) { return line.rfind("song.mp3: ", 0) == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  get.Signal(SIGINT);
  ASSERT_TRUE(get.WaitForLine(
      [](const std::string& line) { return line.rfind("mpman: cancelling", 0) == 0; }));
  get.Signal(SIGINT);
  Outcome outcome = get.Finish();
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_EQ(OutNames(), std::vector<std::string>{"song.mp3"});
  EXPECT_EQ(Read("out/song.mp3"), "mine");
}

// A SIGKILL leaves the partial copy under its temporary name; the next get into the folder
// removes it and says so, and leaves alone the one a running get holds.
TEST_F(MpmanGet, TheNextGetRemovesWhatAKilledOneLeft) {
  Write("song.mp3", Pattern(4 * 1048576, 5));
  Write("two.txt", "two");
  ASSERT_EQ(OnPlayer({"--quiet", "put", "song.mp3", "two.txt"}).status, 0);
  Child get({folder_.path(), {"MPMAN_TEST_CLOCK="}, ""},
            {"--port", "sim:player.img,failfrom=60", "get", "1", "-o", "out"});
  ASSERT_TRUE(
      get.WaitForLine([](const std::string& line) { return line.rfind("song.mp3: ", 0) == 0; }));
  get.Signal(SIGKILL);
  get.Finish();
  const std::vector<std::string> left = OutNames();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".mpman-get-", 0), 0u) << left[0];

  Outcome next = OnPlayer({"get", "2", "-o", "out"});
  EXPECT_DONE(next);
  EXPECT_NE(next.err.find("mpman: removed " + left[0] +
                          " from out: the partial copy of a get that was stopped by force\n"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(OutNames(), std::vector<std::string>{"two.txt"});
}

// A kill or a closed terminal ends it at once too, and takes the partial file along.
TEST_F(MpmanGet, TerminateOrHangupQuitsAndLeavesNoPartialFile) {
  Write("song.mp3", Pattern(4 * 1048576, 6));
  ASSERT_EQ(OnPlayer({"--quiet", "put", "song.mp3"}).status, 0);
  Write("out/song.mp3", "mine");
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Child get({folder_.path(), {}, ""},
              {"--port", "sim:player.img,busy=2000", "get", "1", "-o", "out"});
    ASSERT_TRUE(
        get.WaitForLine([](const std::string& line) { return line.rfind("song.mp3: ", 0) == 0; }));
    get.Signal(signal);
    Outcome outcome = get.Finish();
    EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
    EXPECT_EQ(OutNames(), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(Read("out/song.mp3"), "mine");
  }
}

TEST_F(MpmanGet, TwoFilesOfOneNameBothArriveAndNoClobberKeepsWhatIsThere) {
  std::filesystem::create_directories(Path("a"));
  std::filesystem::create_directories(Path("b"));
  Write("a/notes.txt", "from a");
  Write("b/notes.txt", "from b");
  Write("song.mp3", "song");
  ASSERT_EQ(OnPlayer({"--quiet", "put", "a/notes.txt", "b/notes.txt", "song.mp3"}).status, 0);

  Outcome both = OnPlayer({"get", "1,2", "-o", "out"});
  EXPECT_DONE(both);
  EXPECT_EQ(both.err.substr(both.err.rfind("mpman: ")),
            "mpman: copied 2 files, 12 bytes, to out: notes.txt, notes-2.txt\n");
  EXPECT_EQ(Read("out/notes.txt"), "from a");
  EXPECT_EQ(Read("out/notes-2.txt").size(), 6u);

  Write("out/song.mp3", "mine");
  Outcome kept = OnPlayer({"get", "--all", "--no-clobber", "-o", "out"});
  EXPECT_DONE(kept);
  EXPECT_EQ(kept.err,
            "mpman: copied 0 files; kept the existing notes.txt, notes-2.txt, song.mp3 "
            "(--no-clobber)\n");
  EXPECT_EQ(Read("out/song.mp3"), "mine");
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"notes-2.txt", "notes.txt", "song.mp3"}));

  // A folder where a file should go is found before the transfer.
  std::filesystem::create_directories(Path("in/song.mp3"));
  Outcome blocked = OnPlayer({"get", "3", "-o", "in"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err,
            "mpman: cannot copy song.mp3 to in: a folder named song.mp3 is in the way\n");
}

TEST_F(MpmanGet, RowsAsRangesListsAndAll) {
  std::vector<std::string> put = {"--quiet", "put"};
  for (int i = 1; i <= 8; ++i) {
    Write("f" + std::to_string(i) + ".txt", std::to_string(i));
    put.push_back("f" + std::to_string(i) + ".txt");
  }
  ASSERT_EQ(OnPlayer(put).status, 0);

  struct Case {
    std::vector<std::string> rows;
    std::vector<std::string> copied;
  };
  const Case kCases[] = {
      {{"1-3,7"}, {"f1.txt", "f2.txt", "f3.txt", "f7.txt"}},
      {{"8", "2-2", "2"}, {"f2.txt", "f8.txt"}},
      {{"--all"}, {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt", "f6.txt", "f7.txt", "f8.txt"}},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove_all(Path("out"));
    std::filesystem::create_directory(Path("out"));
    std::vector<std::string> args = {"--quiet", "get", "-o", "out"};
    args.insert(args.end(), c.rows.begin(), c.rows.end());
    EXPECT_DONE(OnPlayer(args));
    EXPECT_EQ(OutNames(), c.copied) << c.rows.front();
  }

  struct Refusal {
    std::vector<std::string> args;
    const char* err;
  };
  const Refusal kRefusals[] = {
      {{"get", "3-1"}, "mpman: ROW: the range 3-1 runs backwards; write 1-3 (mpman get --help)\n"},
      {{"get", "1-65"},
       "mpman: ROW: row 65 is out of range: rows are 1 to 64 (mpman get --help)\n"},
      // A word that is not rows names a file; one that starts as rows is told as both.
      {{"rm", "2,x"},
       "mpman: there is no file named 2,x on the player (see mpman ls); as rows it is none: give "
       "numbers as ls shows them, ranges and lists such as 1-3,7\n"},
      {{"rm"}, "mpman: ROW: give the rows (see mpman ls) or --all (mpman rm --help)\n"},
      {{"rm", "--all", "1"}, "mpman: ROW: give the rows or --all, not both (mpman rm --help)\n"},
      {{"rm", "9-10"}, "mpman: there is no row 9 on the player; it holds 8 files (see mpman ls)\n"},
  };
  const std::string before = Read("player.img");
  for (const Refusal& r : kRefusals) {
    Outcome outcome = OnPlayer(r.args);
    EXPECT_NE(outcome.status, 0) << r.err;
    EXPECT_EQ(outcome.err, r.err);
  }
  EXPECT_TRUE(Read("player.img") == before) << "a refused rm changed the image";

  Outcome rm = OnPlayer({"rm", "2-3,8"});
  EXPECT_DONE(rm);
  EXPECT_EQ(rm.err, "mpman: deleted 3 files from the player: f2.txt, f3.txt, f8.txt\n");
  EXPECT_DONE(OnPlayer({"rm", "--all", "--yes"}));
  EXPECT_EQ(Ls(), kFreshListing);
}

}  // namespace
}  // namespace mpman::cli::test
