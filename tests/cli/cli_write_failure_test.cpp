// A directory write that fails, for each job that writes one: the session reads the player
// back and its status says which directory the player holds; the CLI (and the page, which
// speaks the same line) and the plug-in's box word it from that status alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/text_buffer.h"
#include "host/status_words.h"
#include "player/player_session.h"
#include "sim/sim_player.h"
#include "tests/support/test_clock.h"
#include "ui/messages.h"

namespace mpman::cli {
namespace {

namespace fs = std::filesystem;
using player::PlayerSession;
using player::ReadBack;
using player::Status;
using List = std::vector<std::string>;

List Names(const player::DirectoryView& view) {
  List names;
  for (const player::Entry& entry : view.entries) names.push_back(entry.name);
  return names;
}

class WriteFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mpman-write-failure-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(Path("d.txt"), std::ios::binary) << std::string(3000, 'd');
    for (const auto& [name, size] : {std::pair{"a.mp3", 20000}, {"b.txt", 12}, {"c.mp3", 9000}}) {
      std::ofstream(Path(name), std::ios::binary) << std::string(size, name[0]);
    }
    {
      // Three files on a small player.
      auto port = Open("blocks=600");
      PlayerSession session(*port, clock_);
      ASSERT_TRUE(session.Open().ok());
      ASSERT_TRUE(
          session.Upload({{Path("a.mp3"), ""}, {Path("b.txt"), ""}, {Path("c.mp3"), ""}}, {}).ok());
    }
    std::ifstream in(Path("player.img"), std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::unique_ptr<sim::SimPlayer> Open(const std::string& options) {
    sim::SimOptions parsed;
    std::string error;
    EXPECT_TRUE(sim::ParseSimOptions(
        "sim:" + Path("player.img") + (options.empty() ? "" : ",") + options, &parsed, &error))
        << error;
    auto port = sim::SimPlayer::Create(parsed, &error);
    EXPECT_NE(port, nullptr) << error;
    return port;
  }
  // What the player's image holds, through a fresh session.
  List Stored() {
    auto port = Open("");
    PlayerSession session(*port, clock_);
    if (!session.Open().ok()) return {"(unreadable)"};
    return Names(session.Directory());
  }

  fs::path dir_;
  std::string image_;
  test::TestClock clock_{1, 0};
};

TEST_F(WriteFailureTest, EachJobSaysWhatThePlayerHoldsAfterItsWriteFailed) {
  const List old = {"a.mp3", "b.txt", "c.mp3"};
  struct Job {
    const char* what;
    std::function<Status(PlayerSession&)> run;
    int firstBlock;  // the first directory block its write sends
    List meant;
    bool pluginJob;  // the plug-in has the job, and its box
    // The last block its write sends: block 0, but for a rename, which changes no byte of it.
    int lastBlock = 0;
  };
  const std::string d = Path("d.txt");
  const Job jobs[] = {
      {"upload",
       [&](PlayerSession& p) {
         return p.Upload({{d, ""}}, {});
       },
       8,
       {"a.mp3", "b.txt", "c.mp3", "d.txt"},
       true},
      {"delete", [](PlayerSession& p) { return p.Delete({0}); }, 2, {"b.txt", "c.mp3"}, true},
      {"order",
       [](PlayerSession& p) { return p.Reorder({2}); },
       2,
       {"c.mp3", "a.mp3", "b.txt"},
       false},
      {"rename",
       [](PlayerSession& p) { return p.Rename(1, "e.txt"); },
       5,
       {"a.mp3", "e.txt", "c.mp3"},
       false,
       5},
  };
  // Every block write that goes unanswered is tried 8 times before the write gives up.
  const std::string reason =
      "a block written to the player was not confirmed in 8 attempts (check the cable and the "
      "port's bidirectional mode)";
  struct Fault {
    const char* what;
    std::string option;  // %d: the job's first block, %L its last
    ReadBack state;
    bool meantStored;   // the image holds the job's directory
    bool sessionMeant;  // the session holds the job's directory (else the old one)
    std::string cliLine;
    std::string boxTail;  // after "tx directory failed, "
  };
  const Fault faults[] = {
      {"the write fails for good, the player answers", "wfail=%d", ReadBack::kOld, false, false,
       "cannot write the player's directory: " + reason +
           "; reading it back shows the old directory: nothing was changed",
       "too many retries for tx block\n"},
      {"the player stops answering", "wcut=%d", ReadBack::kNoAnswer, false, true,
       "cannot write the player's directory: the player stopped answering and did not answer "
       "when its directory was read back: once it does, mpman check tells what it holds",
       "too many retries for tx block\n"},
      {"the write lands, its answer is lost", "wlost=%L", ReadBack::kNew, true, true,
       "note: writing the player's directory reported a failure (" + reason +
           "), but reading it back shows the new directory in place: the job is done",
       "too many retries for tx block\n"},
  };
  for (const Job& job : jobs) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(job.what) + ": " + fault.what);
      std::ofstream(Path("player.img"), std::ios::binary | std::ios::trunc) << image_;
      std::string option = fault.option;
      if (const auto at = option.find("%d"); at != std::string::npos) {
        option.replace(at, 2, std::to_string(job.firstBlock));
      }
      if (const auto at = option.find("%L"); at != std::string::npos) {
        option.replace(at, 2, std::to_string(job.lastBlock));
      }
      Status status;
      List held;
      {
        auto port = Open(option);
        PlayerSession session(*port, clock_);
        ASSERT_TRUE(session.Open().ok());
        status = job.run(session);
        held = Names(session.Directory());
      }
      ASSERT_TRUE(status.IsDirectoryWriteFailed()) << status.ToString();
      EXPECT_EQ(status.readBack, fault.state) << status.ToString();
      EXPECT_EQ(status.JobDone(), fault.state == ReadBack::kNew);
      EXPECT_EQ(held, fault.sessionMeant ? job.meant : old);
      EXPECT_EQ(Stored(), fault.meantStored ? job.meant : old);
      EXPECT_EQ(host::WriteFailureLine(status), fault.cliLine);
      if (job.pluginJob) {
        char box[kTextBufferSize];
        msg::FormatWriteFailure(box, msg::kTxDirectoryFailedFormat, status);
        EXPECT_EQ(std::string(box), "tx directory failed, " + fault.boxTail);
      }
    }
  }
}

}  // namespace
}  // namespace mpman::cli

namespace mpman::cli {
namespace {

// A delete whose write stops after the first row moved up leaves two rows on one list, and
// the old directory cannot be written back either: the player holds neither, which every host
// says with what to do.
TEST_F(WriteFailureTest, ADeleteCutAfterItsFirstRowLeavesNeitherAndSaysSo) {
  std::ofstream(Path("player.img"), std::ios::binary | std::ios::trunc) << image_;
  Status status;
  {
    auto port = Open("wfail=4");
    PlayerSession session(*port, clock_);
    ASSERT_TRUE(session.Open().ok());
    status = session.Delete({0});
  }
  EXPECT_EQ(Stored(), (List{"b.txt", "b.txt", "c.mp3"}));
  EXPECT_EQ(status.readBack, ReadBack::kNeither) << status.ToString();
  EXPECT_TRUE(status.restoreFailed);
  EXPECT_FALSE(status.JobDone());
  EXPECT_EQ(host::WriteFailureLine(status),
            "cannot write the player's directory: a block written to the player was not confirmed "
            "in 8 attempts (check the cable and the port's bidirectional mode); reading it back "
            "showed neither the old directory nor the new one, and writing the old one back "
            "failed too: mpman check tells what is wrong, mpman check --repair mends it, mpman "
            "recover --all copies the files without it");
  char box[kTextBufferSize];
  msg::FormatWriteFailure(box, msg::kTxDirectoryFailedFormat, status);
  EXPECT_EQ(std::string(box),
            "tx directory failed, too many retries for tx block\nthe device was read back: it "
            "holds neither the old directory nor the new one\n");
}

}  // namespace
}  // namespace mpman::cli
