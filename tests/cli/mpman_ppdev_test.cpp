// mpman on a Linux port, through the real libieee1284 and its ppdev path: the stand-in of the
// kernel (tests/fake_ppdev, loaded with LD_PRELOAD) gives the machine one port, parport0 at
// 0x378, and answers the ioctls of /dev/parport0 from the player simulator. What libieee1284
// makes of our calls (its inverted lines, its data direction) is what the player meets.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

constexpr char kStandIn[] = "fake ppdev: ";

// The control writes that change none of the four control lines taken out: the kernel's own
// (a claim restoring the register, a change of the data direction on a write of its own),
// which the player cannot see. Runs of one read that meet again are joined, as the trace
// folds them.
std::string WhatThePlayerSees(const std::string& trace) {
  std::istringstream lines(trace);
  std::vector<std::pair<std::string, unsigned long>> kept;
  std::string line;
  int control = -1;
  while (std::getline(lines, line)) {
    if (line.rfind("out 37A ", 0) == 0) {
      int value = std::stoi(line.substr(8), nullptr, 16);
      bool unchanged = control >= 0 && (value & 0x0F) == (control & 0x0F);
      control = value;
      if (unchanged) continue;
    }
    unsigned long count = 1;
    std::size_t times = line.find(" x");
    if (line.rfind("in ", 0) == 0 && times != std::string::npos) {
      count = std::stoul(line.substr(times + 2));
      line.resize(times);
    }
    if (!kept.empty() && line.rfind("in ", 0) == 0 && kept.back().first == line) {
      kept.back().second += count;
    } else {
      kept.emplace_back(line, count);
    }
  }
  std::string text;
  for (const auto& [access, count] : kept) {
    text += access + (count > 1 ? " x" + std::to_string(count) : "") + "\n";
  }
  return text;
}

// The number of the first line where two traces differ, from 1.
long FirstDifference(const std::string& a, const std::string& b) {
  auto [at, other] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  (void)other;
  return 1 + std::count(a.begin(), at, '\n');
}

class MpmanPpdev : public MpmanProgram {
 protected:
  // mpman ARGS... with the stand-in on a player whose image is player.img in the folder;
  // env adds FAKE_PPDEV_* settings.
  Outcome OnPort(std::vector<std::string> args, std::vector<std::string> env = {},
                 const TempFolder* folder = nullptr) {
    std::string preload = "LD_PRELOAD=";
    preload.append(MPMAN_FAKE_PPDEV_PRELOAD);
    env.insert(env.begin(), {preload, "FAKE_PPDEV_PLAYER=player.img"});
    return test::Run({(folder != nullptr ? folder : &folder_)->path(), env, ""}, args);
  }
};

// The job succeeded, and the stand-in has nothing to tell: no protocol violation, no claim
// the kernel would have left waiting, no image left unsaved.
testing::AssertionResult Clean(const Outcome& outcome) {
  if (outcome.status == 0 && outcome.err.find(kStandIn) == std::string::npos) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "exit " << outcome.status << "\nstdout:\n"
                                     << outcome.out << "stderr:\n"
                                     << outcome.err;
}

TEST_F(MpmanPpdev, PortsListsTheFakePortWithWhatItCanDo) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* report;
  };
  const Case kCases[] = {
      {"a PS/2 port",
       {},
       "parport0\n  node: /dev/parport0\n  base: 0x378\n  reads its data lines: yes\n"
       "  you may open it: yes\n"},
      {"an ECP port",
       {"FAKE_PPDEV_MODES=PCSPP,TRISTATE,COMPAT,EPP,ECP"},
       "parport0\n  node: /dev/parport0\n  base: 0x378\n  reads its data lines: yes\n"
       "  you may open it: yes\n"},
      {"a port that only writes its data lines",
       {"FAKE_PPDEV_MODES=PCSPP"},
       "parport0\n  node: /dev/parport0\n  base: 0x378\n"
       "  reads its data lines: no (the player needs a port that can read its data lines: "
       "choose a bidirectional mode (PS/2, EPP or ECP) for the parallel port in the BIOS "
       "setup)\n"
       "  you may open it: yes\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Outcome ports = OnPort({"ports"}, c.env);
    EXPECT_TRUE(Clean(ports));
    EXPECT_EQ(ports.out, c.report);
  }

  // libieee1284 leaves out the node it cannot open; the port is still parport0, and the
  // report says why the user cannot open it and what to do.
  Outcome denied = OnPort({"ports"}, {"FAKE_PPDEV_FAULT=denied"});
  EXPECT_TRUE(Clean(denied));
  EXPECT_EQ(denied.out.rfind(
                "parport0\n  node: /dev/parport0\n  base: 0x378\n  reads its data lines: yes\n"
                "  you may open it: no (permission denied: /dev/parport0 belongs to group ",
                0),
            0u)
      << denied.out;
  EXPECT_NE(denied.out.find("and log in again)\n"), std::string::npos) << denied.out;
}

// put, ls, get, rm and init, by the node and by the base address; each job's result is also
// read back through sim: on the image the stand-in's player saved.
TEST_F(MpmanPpdev, EveryJobRunsThroughLibieee1284) {
  const std::string song = Pattern(100000, 5);
  const std::string note = Pattern(3000, 6);
  for (const char* port : {"/dev/parport0", "0x378"}) {
    SCOPED_TRACE(port);
    TempFolder folder;
    WriteFile(folder / "song.mp3", song);
    WriteFile(folder / "note.txt", note);
    auto onPort = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"--port", port, "-q"});
      return OnPort(args, {}, &folder);
    };
    auto onImage = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"--port", "sim:player.img", "-q"});
      return test::Run({folder.path(), {}, ""}, args);
    };

    EXPECT_TRUE(Clean(onPort({"put", "song.mp3", "note.txt"})));
    Outcome ls = onPort({"ls"});
    EXPECT_TRUE(Clean(ls));
    EXPECT_NE(ls.out.find(" 1  100000  mp3  song.mp3\n 2    3000  ext  note.txt\n"),
              std::string::npos)
        << ls.out;
    EXPECT_EQ(onImage({"ls"}).out, ls.out);

    std::filesystem::create_directory(folder / "out");
    EXPECT_TRUE(Clean(onPort({"get", "1", "2", "-o", "out"})));
    EXPECT_TRUE(ReadFile(folder / "out/song.mp3") == song);
    EXPECT_TRUE(ReadFile(folder / "out/note.txt") == note);

    EXPECT_TRUE(Clean(onPort({"rm", "1"})));
    ls = onPort({"ls"});
    EXPECT_TRUE(Clean(ls));
    EXPECT_EQ(ls.out.find("song.mp3"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find(" 1  3000  ext  note.txt\n"), std::string::npos) << ls.out;
    EXPECT_EQ(onImage({"ls"}).out, ls.out);

    EXPECT_TRUE(Clean(onPort({"init", "--yes"})));
    ls = onPort({"ls"});
    EXPECT_TRUE(Clean(ls));
    EXPECT_EQ(ls.out, kFreshFigures);
    EXPECT_EQ(onImage({"ls"}).out, kFreshFigures);
  }
}

// The same jobs on two equal players, one through the stand-in, one on sim:: the player
// meets the same accesses with the same values, in the same order.
TEST_F(MpmanPpdev, ThePlayerMeetsTheAccessesOfTheSimulatorPath) {
  TempFolder direct;
  WriteFile(Path("song.mp3"), Pattern(20000, 7));
  WriteFile(direct / "song.mp3", Pattern(20000, 7));
  std::filesystem::create_directory(Path("out"));
  std::filesystem::create_directory(direct / "out");

  const std::vector<std::vector<std::string>> kJobs = {
      {"put", "song.mp3"}, {"get", "1", "-o", "out"}, {"rm", "1"}, {"init", "--yes"}};
  for (const std::vector<std::string>& job : kJobs) {
    SCOPED_TRACE(job.front());
    std::vector<std::string> args = {"-q", "--port", "/dev/parport0"};
    args.insert(args.end(), job.begin(), job.end());
    EXPECT_TRUE(Clean(OnPort(args, {"FAKE_PPDEV_TRACE=port.trace"})));

    args = {"-q", "--port", "sim:player.img", "--trace", "sim.trace"};
    args.insert(args.end(), job.begin(), job.end());
    EXPECT_DONE(test::Run({direct.path(), {}, ""}, args));

    const std::string expected = ReadFile(direct / "sim.trace");
    // Both strobes, so that the job did move sector data both ways.
    EXPECT_NE(expected.find("out 37A 21\n"), std::string::npos);
    if (job.front() == "put") {
      EXPECT_NE(expected.find("out 37A 02\n"), std::string::npos);
    }
    const std::string seen = WhatThePlayerSees(Read("port.trace"));
    EXPECT_TRUE(seen == expected) << "the traces part at line " << FirstDifference(seen, expected);
  }
  EXPECT_TRUE(Read("out/song.mp3") == Pattern(20000, 7));
}

TEST_F(MpmanPpdev, APortThatCannotReachThePlayerSaysWhatToDo) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* port;
    std::string start, end;  // of stderr
  };
  const std::string held =
      "mpman: cannot claim /dev/parport0: the system refused the access; another driver may "
      "hold it (the printer driver lp: sudo modprobe -r lp)\n";
  // The group is the one the stand-in gives the node: lp, where the system has it.
  const std::string denied = "mpman: permission denied: /dev/parport0 belongs to group ";
  const std::string deniedFix = " and log in again\n";
  const std::string oneWay =
      "mpman: /dev/parport0 cannot read its data lines; the player needs a port that can read "
      "its data lines: choose a bidirectional mode (PS/2, EPP or ECP) for the parallel port in "
      "the BIOS setup\n";
  const std::string silent =
      "mpman: no player answers on /dev/parport0: check that the cable is plugged in at both "
      "ends, that the player is switched on, and that the port is in a bidirectional mode "
      "(PS/2, EPP or ECP) in the BIOS setup\n";
  const Case kCases[] = {
      {"held by another driver", {"FAKE_PPDEV_FAULT=held"}, "/dev/parport0", held, held},
      {"held by another driver", {"FAKE_PPDEV_FAULT=held"}, "0x378", held, held},
      {"no permission", {"FAKE_PPDEV_FAULT=denied"}, "/dev/parport0", denied, deniedFix},
      {"no permission", {"FAKE_PPDEV_FAULT=denied"}, "0x378", denied, deniedFix},
      {"a port that only writes", {"FAKE_PPDEV_MODES=PCSPP"}, "/dev/parport0", oneWay, oneWay},
      {"no player on the cable",
       {"FAKE_PPDEV_PLAYER=player.img,absent=1"},
       "/dev/parport0",
       silent,
       silent},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + " at " + c.port);
    Outcome ls = OnPort({"--port", c.port, "ls"}, c.env);
    EXPECT_EQ(ls.status, 8);
    EXPECT_EQ(ls.err.rfind(c.start, 0), 0u) << ls.err;
    ASSERT_GE(ls.err.size(), c.end.size());
    EXPECT_EQ(ls.err.substr(ls.err.size() - c.end.size()), c.end) << ls.err;
    EXPECT_EQ(ls.err.find(kStandIn), std::string::npos) << ls.err;
    EXPECT_EQ(ls.out, "");
  }
}

}  // namespace
}  // namespace mpman::cli::test
