// One table of exit statuses for every command: each (command, situation) gives the status
// the manual's EXIT STATUS lists, and Ctrl-C ends mpman so that a shell loop stops with it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/image_lock.h"
#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

// Runs the built mpman as a child process and compares its exit status, messages and stored image
// with what each situation calls for. The fixture prepares three images with the same two files:
// one for ordinary runs, one to be locked and one opened as an absent player. The first test walks
// a table of command lines and then compares the statuses met with those the manual lists. The
// other two start from the same two stored files and cover an interrupt that reaches a whole shell
// loop and the question that rm --all asks.
class ExitStatus : public MpmanProgram {
 protected:
  void SetUp() override {
    Write("one.txt", "1");
    Write("two.txt", "22");
    ASSERT_EQ(OnPlayer({"-q", "put", "one.txt", "two.txt"}).status, 0);
    // Copied after the put, so both copies hold the two files as well, and a status 8 from them
    // comes from the lock or the absent player rather than from an empty image.
    std::filesystem::copy_file(Path("player.img"), Path("busy.img"));
    std::filesystem::copy_file(Path("player.img"), Path("absent.img"));
    // No test creates the folder gone, so a get that takes its target from this settings file has
    // nowhere to write.
    Write("gone.ini", "[Vornex]\nRIOdevice=sim:player.img\nRIOSPath=gone\n");
  }
};

// The first two fields only label a failure; what runs is args alone, which has to name the
// command itself.
struct Situation {
  const char* command;
  const char* what;
  std::vector<std::string> args;
  int status;
};

TEST_F(ExitStatus, EveryCommandGivesTheStatusOfItsSituation) {
  const std::string absent = "sim:absent.img,absent=1";
  const std::string busy = "sim:busy.img";
  // The rows run in order on one player.img. Two files are stored and the single successful put
  // adds at most one, so row 5 is a valid number without a file (status 1), while 65 lies outside
  // rows 1 to 64 (status 2).
  const Situation kTable[] = {
      {"put", "done", {"-p", "sim:player.img", "put", "one.txt"}, 0},
      {"put", "a file that is not there", {"-p", "sim:player.img", "put", "none.txt"}, 1},
      {"put", "no player", {"-p", absent, "put", "one.txt"}, 8},
      {"put", "image in use", {"-p", busy, "put", "one.txt"}, 8},
      {"put", "no file given", {"-p", "sim:player.img", "put"}, 2},
      {"ls", "done", {"-p", "sim:player.img", "ls"}, 0},
      {"ls", "no player", {"-p", absent, "ls"}, 8},
      {"ls", "image in use", {"-p", busy, "ls"}, 8},
      {"ls", "an argument too many", {"-p", "sim:player.img", "ls", "x"}, 2},
      {"get", "done", {"-p", "sim:player.img", "get", "1", "-o", "."}, 0},
      {"get", "a row not on the player", {"-p", "sim:player.img", "get", "5"}, 1},
      {"get", "row 65", {"-p", "sim:player.img", "get", "65"}, 2},
      {"get", "a missing -o folder", {"-p", "sim:player.img", "get", "1", "-o", "gone"}, 1},
      {"get", "a missing RIOSPath folder", {"--config", "gone.ini", "get", "1"}, 1},
      {"get", "image in use", {"-p", busy, "get", "1"}, 8},
      {"rm", "a row not on the player", {"-p", "sim:player.img", "rm", "5"}, 1},
      {"rm", "--all without a terminal", {"-p", "sim:player.img", "rm", "--all"}, 1},
      {"rm", "image in use", {"-p", busy, "rm", "1"}, 8},
      {"rm", "no player", {"-p", absent, "rm", "1"}, 8},
      {"order", "a row given twice", {"-p", "sim:player.img", "order", "1", "1"}, 2},
      {"order", "a row not on the player", {"-p", "sim:player.img", "order", "5"}, 1},
      {"order", "image in use", {"-p", busy, "order", "2"}, 8},
      {"mv", "a name that cannot be", {"-p", "sim:player.img", "mv", "1", "a/b.txt"}, 1},
      {"mv", "row 65", {"-p", "sim:player.img", "mv", "65", "x.txt"}, 2},
      {"mv", "image in use", {"-p", busy, "mv", "1", "x.txt"}, 8},
      {"init", "without a terminal", {"-p", "sim:player.img", "init"}, 1},
      {"init", "image in use", {"-p", busy, "init", "--yes"}, 8},
      {"check", "sound", {"-p", "sim:player.img", "check"}, 0},
      {"check", "no player", {"-p", absent, "check"}, 8},
      {"check", "image in use", {"-p", busy, "check"}, 8},
      {"recover", "no player", {"-p", absent, "recover", "-o", "."}, 8},
      {"recover", "image in use", {"-p", busy, "recover", "-o", "."}, 8},
      {"map", "no player", {"-p", absent, "map"}, 8},
      {"map", "image in use", {"-p", busy, "map"}, 8},
      {"mpman", "no command", {}, 2},
      {"mpman", "an unknown command", {"lst"}, 2},
      {"mpman", "a missing --config file", {"--config", "none.ini", "ls"}, 1},
  };
  // Another run that writes holds the image: the lock a writing mpman takes.
  host::ImageLock holder;
  std::string problem;
  // Must be held before the loop starts, and holder lives outside the loop so that the lock covers
  // every run on busy.img.
  ASSERT_TRUE(holder.Take(Path("busy.img"), true, &problem)) << problem;
  std::set<int> statuses;
  for (const Situation& s : kTable) {
    SCOPED_TRACE(std::string(s.command) + ": " + s.what);
    std::vector<std::string> args = s.args;
    // The row without arguments stays empty, as a lone -q would no longer test a bare mpman.
    if (!args.empty()) args.insert(args.begin(), "-q");
    const Outcome outcome = Mpman(args);
    EXPECT_EQ(outcome.status, s.status) << outcome.err;
    // A failure says why, in one line or more on stderr.
    if (s.status != 0) {
      // Every failing row but the bare one runs with -q, so this also holds quiet mode to
      // reporting errors.
      EXPECT_NE(outcome.err, "");
    }
    // Collects the expected status, not the one received, so a wrong exit fails above without also
    // upsetting the comparison with the manual.
    statuses.insert(s.status);
  }

  // The manual lists exactly these, and Ctrl-C's and the signals' (the loop test's) and a
  // closed pipe's (Habits.GetToStdoutAndPutFromStdin).
  const std::string manual =
      ReadFile((std::filesystem::path(MPMAN_SOURCE_DIR) / "cli" / "mpman.1").string());
  const std::size_t start = manual.find(".SH EXIT STATUS\n");
  ASSERT_NE(start, std::string::npos);
  // If this is the manual's last section, end is npos and substr simply runs to the end of the
  // text.
  const std::size_t end = manual.find("\n.SH ", start + 1);
  const std::string section = manual.substr(start, end - start);
  std::set<int> listed;
  // Matches a number alone on its .B line. Each match consumes the newline after it, so two such
  // lines need some other line between them for both to be found.
  const std::regex code("\n\\.B ([0-9]+)\n");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), code);
       it != std::sregex_iterator(); ++it) {
    listed.insert(std::stoi((*it)[1]));
  }
  // A signal's status is 128 plus its number: 130 is SIGINT (2), 129 SIGHUP (1), 143 SIGTERM (15)
  // and 141 SIGPIPE (13).
  statuses.insert({130, 129, 143, 141});
  // Equality works both ways: a status missing from the manual fails, and so does one listed there
  // that no test accounts for.
  EXPECT_EQ(listed, statuses) << section;
}

// Ctrl-C to a shell loop over mpman, as a terminal sends it to the whole job: the put under
// way cleans up and mpman ends by SIGINT, so the shell stops the loop too; nothing of the
// first file is stored and the others are never tried.
TEST_F(ExitStatus, CtrlCStopsALoopOfPutsAtTheFirstFile) {
  // 4 MiB takes 513 blocks (4194304 / 8192 + 1), which keeps the put busy long enough to be
  // interrupted.
  Write("a", Pattern(4 * 1048576, 1));
  Write("b", "bee");
  Write("c", "sea");
  ASSERT_EQ(OnPlayer({"-q", "rm", "--all", "--yes"}).status, 0);
  // Covers only the first 130 blocks, 1,098,240 bytes, so file data written before the interrupt
  // does not count as a change.
  const std::string before = StoredDirectory();
  Child loop({folder_.path(), {}, ""},
             Script{"for f in a b c; do mpman --port sim:player.img,busy=2000 put $f; done; "
                    "echo after"});
  // The progress line shows that the put has begun; a signal sent sooner could reach the shell
  // before mpman runs.
  ASSERT_TRUE(loop.WaitForLine([](const std::string& line) { return line.rfind("a: ", 0) == 0; }));
  loop.SignalGroup(SIGINT);
  const Outcome outcome = loop.Finish();
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_EQ(outcome.out, "") << "the loop went on after the first file";
  EXPECT_NE(outcome.err.find("mpman: cancelled while storing a; nothing was stored"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("b: "), std::string::npos) << outcome.err;
  // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of binary data.
  EXPECT_TRUE(StoredDirectory() == before) << "the stored directory changed";
  EXPECT_EQ(Ls(), kFreshListing);
}

// rm --all asks as init does: on a terminal the answer decides, without one --yes is needed.
TEST_F(ExitStatus, RmAllAsksFirstAndNeedsYesWithoutATerminal) {
  const std::string before = Read("player.img");
  // A piped y must not pass for an answer, so both inputs have to end in the same refusal.
  for (const char* input : {"y\n", ""}) {
    // Calls Run directly because the fixture's helpers always give an empty stdin.
    const Outcome piped =
        test::Run({folder_.path(), {}, input}, {"-p", "sim:player.img", "rm", "--all"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err,
              "mpman: rm --all deletes every file on the player, and there is no terminal to "
              "ask on; give --yes to go ahead\n");
    EXPECT_TRUE(Read("player.img") == before) << "the image changed";
  }
  const Outcome no = RunOnTerminal({folder_.path(), {}, ""},
                                   {"-p", "sim:player.img", "rm", "--all"}, "[y/N] ", "n\n");
  EXPECT_EQ(no.status, 1) << no.out;
  // The 3 bytes are one.txt's 1 and two.txt's 2.
  EXPECT_NE(no.out.find("Delete every file on the player? 2 files, 3 bytes. [y/N] "),
            std::string::npos)
      << no.out;
  EXPECT_NE(no.out.find("mpman: nothing done"), std::string::npos) << no.out;
  EXPECT_TRUE(Read("player.img") == before) << "the image changed";

  // Relies on the refusals above having left both files stored.
  const Outcome yes = RunOnTerminal({folder_.path(), {}, ""},
                                    {"-p", "sim:player.img", "rm", "--all"}, "[y/N] ", "y\n");
  EXPECT_EQ(yes.status, 0) << yes.out;
  EXPECT_NE(yes.out.find("mpman: deleted 2 files from the player: one.txt, two.txt"),
            std::string::npos)
      << yes.out;
  EXPECT_EQ(Ls(), kFreshListing);
}

}  // namespace
}  // namespace mpman::cli::test
