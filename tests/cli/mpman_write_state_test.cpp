// A directory write that fails is followed by a read-back, and the user is told which
// directory the player holds, or that it did not answer: never a bare "cannot write", after
// which a retry could store every file twice. Found by moving a power cut through rm's and
// put's writes.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "player/player_session.h"
#include "sim/sim_player.h"
#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

// How each state's words end, whether the first read-back or the one after the old
// directory was written back found it.
const char* const kStates[] = {
    ": the job is done",
    ": nothing was changed",
    ": mpman check tells what is wrong, mpman check --repair mends it, mpman recover --all copies "
    "the files without it",
    "did not answer when its directory was read back: once it does, mpman check tells what it "
    "holds",
};

bool EndsWithAState(const std::string& err) {
  for (const char* state : kStates) {
    const std::string line = std::string(state) + "\n";
    if (err.size() >= line.size() && err.compare(err.size() - line.size(), line.size(), line) == 0)
      return true;
  }
  return false;
}

TEST_F(MpmanProgram, AFailedDirectoryWriteSaysWhichDirectoryThePlayerHolds) {
  Write("a.bin", Pattern(20000, 1));
  Write("b.bin", Pattern(9000, 2));
  ASSERT_EQ(OnPlayer({"-q", "put", "a.bin", "b.bin"}).status, 0);
  const std::string image = Read("player.img");
  int writesCut = 0;
  for (const std::vector<std::string>& job :
       std::vector<std::vector<std::string>>{{"rm", "2"}, {"put", "a.bin"}}) {
    bool done = false;
    for (long cut = 50000; cut < 4000000 && !done; cut += 50000) {
      Write("player.img", image);
      Outcome run = OnPlayer(job, ",powercut=" + std::to_string(cut));
      done = run.status == 0;
      if (run.err.find("cannot write the player's directory: ") == std::string::npos) continue;
      ++writesCut;
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(EndsWithAState(run.err)) << job.front() << " cut at " << cut << ":\n" << run.err;
    }
    EXPECT_TRUE(done) << job.front() << " never got through";
  }
  EXPECT_GT(writesCut, 0) << "no cut fell into a directory write";
}

// What the flash holds, read by a player session of its own on the image, without faults.
struct Stored {
  bool read = false;
  std::vector<std::string> names;
  bool sound = false;
};

Stored ReadImage(const std::string& path) {
  Stored stored;
  sim::SimOptions options;
  options.image = path;
  std::string error;
  std::unique_ptr<sim::SimPlayer> port = sim::SimPlayer::Create(options, &error);
  if (!port) return stored;
  player::PlayerSession session(*port, SystemClock());
  player::CheckReport report;
  stored.read = session.Connect() && session.Check(&report);
  for (const player::Entry& entry : session.Directory().entries) stored.names.push_back(entry.name);
  stored.sound = report.sound();
  return stored;
}

enum class Holds { kNew, kOld, kNeither };

// Each job that writes the directory, under faults that leave its write in each state it can
// reach: its last block stored but the answer lost (the new directory), the job's first block
// never stored (the old one), a stop between blocks, and a player that stops answering. A stop
// between blocks leaves neither only where rows move (rm, order); put's new rows are not
// listed until block 0 is, so there it leaves the old or the new directory, and mpman must say
// so. mv, an order of rows of one type and this repair (which lists a file again at a row whose
// markers and blocks block 0 marks already) change no byte of block 0 and do not send it: a
// player that takes no write of block 0 does not disturb them.
TEST_F(MpmanProgram, AFailedDirectoryWriteIsToldAsTheStateTheFlashIsIn) {
  Write("a.bin", Pattern(20000, 1));
  Write("b.bin", Pattern(9000, 2));
  Write("c.bin", Pattern(30000, 3));
  Write("d.bin", Pattern(5000, 4));
  ASSERT_EQ(OnPlayer({"-q", "put", "a.bin", "b.bin", "c.bin"}).status, 0);
  const std::string sound = Read("player.img");
  // An interrupted delete for the repair: row 1's place taken by row 2, block 0 never written.
  Outcome torn = OnPlayer({"rm", "1"}, ",wfail=0");
  ASSERT_EQ(torn.status, 1) << torn.err;
  ASSERT_EQ(ReadImage(Path("player.img")).names,
            (std::vector<std::string>{"b.bin", "c.bin", "c.bin"}));
  const std::string interrupted = Read("player.img");

  using Names = std::vector<std::string>;
  const Names three = {"a.bin", "b.bin", "c.bin"};
  struct Job {
    std::vector<std::string> args;
    const std::string* image;
    Names before, after;
  };
  const Job put{{"put", "d.bin"}, &sound, three, {"a.bin", "b.bin", "c.bin", "d.bin"}};
  const Job rm{{"rm", "1"}, &sound, three, {"b.bin", "c.bin"}};
  const Job mv{{"mv", "2", "late.bin"}, &sound, three, {"a.bin", "late.bin", "c.bin"}};
  const Job order{{"order", "3", "1"}, &sound, three, {"c.bin", "a.bin", "b.bin"}};
  // a.bin's blocks hold the whole file: the repair lists it again, under recover's name, as
  // the delete had already written b.bin's row over a.bin's info block.
  const Job repair{{"check", "--repair"},
                   &interrupted,
                   {"b.bin", "c.bin", "c.bin"},
                   {"b.bin", "c.bin", "recovered-01.bin"}};
  struct Case {
    const Job* job;
    const char* fault;
    Holds holds;          // what the flash holds afterwards
    bool answered;        // the player answered the read-back
    bool faulted = true;  // the fault met a block the write sends
  };
  const Case kCases[] = {
      {&put, "wlost=0", Holds::kNew, true},
      {&put, "wfail=8", Holds::kOld, true},
      {&put, "wfail=0", Holds::kOld, true},
      {&put, "wcut=8", Holds::kOld, false},
      {&rm, "wlost=0", Holds::kNew, true},
      {&rm, "wfail=2", Holds::kOld, true},
      {&rm, "wfail=0", Holds::kNeither, true},
      {&rm, "wcut=0", Holds::kNeither, false},
      {&mv, "wlost=5", Holds::kNew, true},
      {&mv, "wfail=5", Holds::kOld, true},
      {&mv, "wfail=0", Holds::kNew, true, false},
      {&mv, "wcut=5", Holds::kOld, false},
      {&order, "wlost=7", Holds::kNew, true},
      {&order, "wfail=0", Holds::kNew, true, false},
      {&order, "wfail=2", Holds::kOld, true},
      {&order, "wfail=4", Holds::kNeither, true},
      {&order, "wcut=4", Holds::kNeither, false},
      // The old directory written back over a half-written one: its write fails as the
      // first did (block 4's answer is lost again), but the blocks are stored.
      {&order, "wlost=4", Holds::kOld, true},
      {&repair, "wlost=7", Holds::kNew, true},
      {&repair, "wfail=6", Holds::kOld, true},
      {&repair, "wcut=6", Holds::kOld, false},
      // Row 3's blocks make the new directory: block 0 holds its markers and its blocks' letters
      // already, so it is not sent.
      {&repair, "wfail=0", Holds::kNew, true, false},
  };
  for (const Case& c : kCases) {
    const Job& job = *c.job;
    SCOPED_TRACE(job.args.front() + " with " + c.fault);
    Write("player.img", *job.image);
    const Outcome run = OnPlayer(job.args, std::string(",") + c.fault);
    const Stored stored = ReadImage(Path("player.img"));
    ASSERT_TRUE(stored.read);
    const Holds holds = stored.names == job.after && stored.sound ? Holds::kNew
                        : stored.names == job.before              ? Holds::kOld
                                                                  : Holds::kNeither;
    EXPECT_EQ(holds, c.holds) << run.err;
    const bool done = c.answered && c.holds == Holds::kNew;
    EXPECT_EQ(run.status, done ? 0 : 1) << run.err;
    if (!c.faulted) {
      EXPECT_EQ(run.err.find("mpman: note: "), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("reading it back"), std::string::npos) << run.err;
      continue;
    }
    // One read-back told once, however many there were.
    const std::size_t first = run.err.find("reading it back");
    EXPECT_EQ(run.err.find("reading it back", first + 1), std::string::npos) << run.err;
    if (!c.answered) {
      // Silent, not a block that read back wrong.
      EXPECT_NE(run.err.find("the player stopped answering and did not answer when its directory "
                             "was read back"),
                std::string::npos)
          << run.err;
    } else if (done) {
      // The last file's progress ends before the note.
      if (job.args.front() == "put") {
        EXPECT_LT(run.err.find("d.bin: done"), run.err.find("mpman: note: ")) << run.err;
      }
      EXPECT_NE(run.err.find("mpman: note: writing the player's directory reported a failure ("),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("reading it back shows the new directory in place: the job is done"),
                std::string::npos)
          << run.err;
    } else if (c.holds == Holds::kOld) {
      EXPECT_NE(run.err.find("mpman: cannot write the player's directory: "), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("nothing was changed\n"), std::string::npos) << run.err;
    } else {
      for (const char* command : {"mpman check ", "mpman check --repair", "mpman recover"}) {
        EXPECT_NE(run.err.find(command), std::string::npos) << command << ":\n" << run.err;
      }
    }
  }
}

}  // namespace
}  // namespace mpman::cli::test
