// The host's own reading of its settings file and of the simulator's options: warnings with
// file and line, paths that mean what their writer meant, one mpman at a time on an image, and
// the geometry no command can use refused.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

TEST_F(MpmanProgram, SettingsThatTheCoreTakesSilentlyAreWarnedAbout) {
  struct Case {
    const char* what;
    const char* file;
    std::string warnings;  // what stderr holds before the listing's own output
  };
  const std::string ini = Path("s.ini");
  // The image made beforehand, so that stderr holds the warnings alone.
  ASSERT_EQ(OnPlayer({"-q", "ls"}).status, 0);
  const Case kCases[] = {
      {"a clean file", "[Vornex]\nRIOdevice=sim:player.img\nRIOport=632\n", ""},
      {"a hex port", "[Vornex]\nRIOdevice=sim:player.img\nRIOport=0x278\n",
       "mpman: warning: " + ini +
           ":3: RIOport=0x278 is not a plain decimal number; it is read as 888 (0x378); write "
           "the base in decimal, as RIOport=632 for 0x278\n"},
      {"an unknown key and a stray line",
       "; comment\n[Vornex]\nRIOdevice=sim:player.img\nRIOprot=632\ngarbage\n",
       "mpman: warning: " + ini +
           ":4: unknown key 'RIOprot'; mpman reads RIOport, RIOSPath and RIOdevice\n"
           "mpman: warning: " +
           ini + ":5: 'garbage' is not a setting (key=value); it is ignored\n"},
      {"a key set twice", "[Vornex]\nRIOdevice=sim:player.img\nRIOdevice=sim:other.img\n",
       "mpman: warning: " + ini + ":3: RIOdevice is set again; the first, on line 2, counts\n"},
      {"no section", "RIOdevice=sim:player.img\n",
       "mpman: warning: " + ini + ": no [Vornex] section; the defaults apply\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Write("s.ini", c.file);
    // --port keeps the run on the simulator whatever the file says.
    Outcome ls = Mpman({"--config", "s.ini", "--port", "sim:player.img", "ls"});
    EXPECT_DONE(ls);
    EXPECT_EQ(ls.err, c.warnings +
                          "mpman: 0 files; room for one more file of up to 32,489,471 "
                          "bytes (32.5 MB)\n");
  }
  EXPECT_FALSE(std::filesystem::exists(Path("other.img")));
}

// Settings files that a reader without bounds loses values in, or never finishes: each gives
// the value it holds or a message that names file and line, and mpman ends (ctest's timeout
// of test_cli is the limit; none of these takes a second here, the stream takes its three).
TEST_F(MpmanProgram, HostileSettingsFilesGiveTheirValueOrAMessageAndEnd) {
  using namespace std::string_literals;
  const std::string folder = "m/" + std::string(150, 'a') + "/" + std::string(147, 'b');
  const std::string image = "sim:" + std::string(296, 'i');
  std::filesystem::create_directories(Path(folder));
  {
    // One line of 300 MB, after the section.
    std::ofstream big(Path("big.ini"), std::ios::binary);
    big << "[Vornex]\nRIOSPath=";
    const std::string megabyte(1 << 20, 'p');
    for (int i = 0; i < 300; ++i) big << megabyte;
  }
  const std::string tooLarge =
      " is larger than 4 MiB, which no settings file is; give --config the right file\n";
  ASSERT_EQ(mkfifo(Path("stream.ini").c_str(), 0600), 0);
  // Held open for writing and never written: a stream that does not end.
  const int writer = open(Path("stream.ini").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);

  struct Case {
    const char* what;
    std::string file;  // written to s.ini; empty: config names the file itself
    std::string config;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string made;  // a file the run must have made, as the value names it
  };
  const std::string ini = Path("s.ini");
  const Case kCases[] = {
      {"a NUL hides nothing of the next line",
       "[Vornex]\nRIOport=632\0junk\nRIOdevice=sim:nul.img\n"s,
       "s.ini",
       {"ls"},
       0,
       "mpman: warning: " + ini +
           ":2: a NUL byte ends the line's text; the rest of the line is ignored\n",
       "nul.img"},
      {"carriage returns only",
       "[Vornex]\rRIOSPath=got\rRIOdevice=sim:cr.img\r",
       "s.ini",
       {"ls"},
       0,
       "",
       "cr.img"},
      {"a 300-character RIOSPath is used whole",
       "[Vornex]\nRIOdevice=sim:player.img\nRIOSPath=" + folder + "\n",
       "s.ini",
       {"get", "1"},
       0,
       "mpman: warning: " + ini +
           ":3: RIOSPath is 300 characters long, more than the 259 that the plug-in and mpman's "
           "core read; mpman uses it whole\n",
       folder + "/one.txt"},
      {"a 300-character RIOdevice is refused",
       "[Vornex]\nRIOdevice=" + image + "\n",
       "s.ini",
       {"ls"},
       1,
       "mpman: " + ini +
           ":2: RIOdevice is 300 characters long, more than the 259 that the plug-in and mpman's "
           "core read, and cut it would name another port or player image: shorten it, or give "
           "--port\n",
       ""},
      {"/dev/zero",
       "",
       "/dev/zero",
       {"ls"},
       1,
       "mpman: the settings file /dev/zero" + tooLarge,
       ""},
      {"a 300 MB line",
       "",
       "big.ini",
       {"ls"},
       1,
       "mpman: the settings file big.ini" + tooLarge,
       ""},
      {"a stream that stays open",
       "",
       "stream.ini",
       {"ls"},
       1,
       "mpman: the settings file stream.ini did not end within 3 seconds; give --config a file, "
       "not a stream that stays open\n",
       ""},
  };
  Write("one.txt", "one");
  ASSERT_EQ(OnPlayer({"--quiet", "put", "one.txt"}).status, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (!c.file.empty()) Write("s.ini", c.file);
    std::vector<std::string> args = {"--quiet", "--config", c.config};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome run = Mpman(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
    if (!c.made.empty()) {
      EXPECT_TRUE(std::filesystem::exists(Path(c.made))) << c.made;
    }
  }
  close(writer);
  // Nothing was made under a cut name.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_NE(entry.path().filename().string().rfind("iii", 0), 0u) << entry.path();
  }
}

// A relative path of the settings file is taken from the file's folder, and "~" is the home
// folder, wherever mpman is started.
TEST_F(MpmanProgram, SettingsPathsAreTakenFromTheFilesFolderAndHome) {
  std::filesystem::create_directories(Path("conf/music"));
  std::filesystem::create_directories(Path("elsewhere"));
  std::filesystem::create_directories(Path("home/songs"));
  Write("conf/mpman.ini", "[Vornex]\nRIOdevice=sim:player.img\nRIOSPath=music\n");
  Write("elsewhere/one.txt", "one");
  RunOptions inElsewhere{Path("elsewhere"), {}, ""};
  const std::string config = Path("conf/mpman.ini");

  EXPECT_DONE(test::Run(inElsewhere, {"--quiet", "--config", config, "put", "one.txt"}));
  EXPECT_TRUE(std::filesystem::exists(Path("conf/player.img")));
  EXPECT_FALSE(std::filesystem::exists(Path("elsewhere/player.img")));
  EXPECT_DONE(test::Run(inElsewhere, {"--quiet", "--config", config, "get", "1"}));
  EXPECT_EQ(Read("conf/music/one.txt"), "one");

  Write("conf/home.ini", "[Vornex]\nRIOdevice=sim:~/home.img\nRIOSPath=~/songs\n");
  RunOptions withHome{Path("elsewhere"), {"HOME=" + Path("home")}, ""};
  EXPECT_DONE(
      test::Run(withHome, {"--quiet", "--config", Path("conf/home.ini"), "put", "one.txt"}));
  EXPECT_TRUE(std::filesystem::exists(Path("home/home.img")));
  EXPECT_DONE(test::Run(withHome, {"--quiet", "--config", Path("conf/home.ini"), "get", "1"}));
  EXPECT_EQ(Read("home/songs/one.txt"), "one");
}

// Without --port and without a settings file, the port tried is the default one, and the
// failure says how to choose one either way.
TEST_F(MpmanProgram, NoPortChosenNamesBothWaysOfChoosing) {
  std::filesystem::create_directory(Path("home"));
  RunOptions bare{folder_.path(), {"HOME=" + Path("home"), "XDG_CONFIG_HOME="}, ""};
  Outcome ls = test::Run(bare, {"ls"});
  EXPECT_EQ(ls.status, 8);
  EXPECT_NE(ls.err.find("; no port was chosen, so mpman tried the default base 0x378: give "
                        "--port P (a base, /dev/parportN or sim:IMAGE) or set RIOport or "
                        "RIOdevice in [Vornex] of " +
                        Path("home") + "/.config/mpman/VORNEX.INI (mpman --help describes both)\n"),
            std::string::npos)
      << ls.err;
  // A port chosen in the settings is not second-guessed.
  Write("chosen.ini", "[Vornex]\nRIOport=888\n");
  Outcome chosen = test::Run(bare, {"--config", "chosen.ini", "ls"});
  EXPECT_EQ(chosen.status, 8);
  EXPECT_EQ(chosen.err.find("no port was chosen"), std::string::npos) << chosen.err;
}

TEST_F(MpmanProgram, OptionsForANewImageOnOneThatExistsAreToldAsIgnored) {
  ASSERT_EQ(OnPlayer({"-q", "ls"}, ",blocks=300").status, 0);
  Outcome same = OnPlayer({"-q", "ls"}, ",blocks=300");
  EXPECT_DONE(same);
  EXPECT_EQ(same.err, "");
  Outcome other = OnPlayer({"-q", "ls"}, ",blocks=4096,bad=7");
  EXPECT_DONE(other);
  EXPECT_EQ(other.err, "mpman: warning: the simulated player " + Path("player.img") +
                           " exists, so options for a new image do not change it: blocks=4096 "
                           "(it has 300 blocks), bad (its block map names its bad blocks); give "
                           "a new image's path for another player\n");
  // The image keeps its 300 blocks: the room ls tells is theirs.
  const Outcome room = OnPlayer({"ls"}, ",blocks=4096");
  EXPECT_NE(
      room.err.find("\nmpman: 0 files; room for one more file of up to 1,392,639 bytes (1.4 MB)\n"),
      std::string::npos)
      << room.err;
}

TEST_F(MpmanProgram, ASecondMpmanOnTheSameImageFailsAtOnce) {
  Write("kept.txt", "kept");
  Write("long.bin", Pattern(2 * 1048576, 9));
  ASSERT_EQ(OnPlayer({"--quiet", "put", "kept.txt"}).status, 0);

  Child first({folder_.path(), {}, ""}, {"--port", "sim:player.img,busy=2000", "put", "long.bin"});
  ASSERT_TRUE(
      first.WaitForLine([](const std::string& line) { return line.rfind("long.bin", 0) == 0; }));
  const std::string before = Read("player.img");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"put", "kept.txt"}, {"ls"}, {"rm", "1"}}) {
    Outcome second = OnPlayer(args);
    EXPECT_EQ(second.status, 8) << args.front();
    EXPECT_EQ(second.err, "mpman: the simulated player " + Path("player.img") +
                              " is in use by another mpman; try again when it has finished\n");
  }
  EXPECT_TRUE(Read("player.img") == before) << "the second mpman changed the image";
  // Another image is free meanwhile.
  EXPECT_DONE(Mpman({"--quiet", "--port", "sim:other.img", "ls"}));
  Outcome done = first.Finish();
  EXPECT_DONE(done);
  EXPECT_NE(Ls().find("long.bin"), std::string::npos);
}

TEST_F(MpmanProgram, TheLargeGeometryIsRefusedWithItsReason) {
  const std::string reason =
      "large=1 gives the simulated player the large geometry, which mpman never uses (it talks "
      "to every player in the standard one), so every command would fail; leave it out";
  Outcome option = Mpman({"--port", "sim:big.img,large=1", "ls"});
  EXPECT_EQ(option.status, 2);
  EXPECT_EQ(option.err, "mpman: --port: " + reason + " (mpman --help describes the ports)\n");
  Write("big.ini", "[Vornex]\nRIOdevice=sim:big.img,geometry=large\n");
  Outcome setting = Mpman({"--config", "big.ini", "ls"});
  EXPECT_EQ(setting.status, 8);
  EXPECT_EQ(setting.err, "mpman: " + reason + "\n");
  EXPECT_FALSE(std::filesystem::exists(Path("big.img")));
  // The help names the geometry options with the same verdict, so none is a surprise
  // (wherever its layout breaks the line).
  const std::string help =
      std::regex_replace(Mpman({"--help"}).out, std::regex("\\s+"), std::string(" "));
  EXPECT_NE(help.find("large=1 (geometry=large, 32 sectors a block) is refused"), std::string::npos)
      << help;
}

}  // namespace
}  // namespace mpman::cli::test

namespace mpman::cli::test {
namespace {

// The default settings file matters only when a setting of it would be used: one that cannot
// be read (here a loop of links; an unreadable home folder is the same) stops a run that
// would read the port or RIOSPath from it, and no run whose --port and -o stand in for them.
TEST_F(MpmanProgram, AnUnreadableDefaultSettingsFileStopsOnlyTheRunsThatUseIt) {
  Write("one.txt", "1");
  ASSERT_EQ(OnPlayer({"-q", "put", "one.txt"}).status, 0);
  std::filesystem::create_directories(Path("home/.config/mpman"));
  const std::string file = Path("home/.config/mpman/VORNEX.INI");
  std::filesystem::create_symlink(file, file);
  std::filesystem::create_directory(Path("out"));
  const std::vector<std::string> home = {"HOME=" + Path("home")};
  const std::string told =
      "mpman: cannot read the settings file " + file + ": Too many levels of symbolic links\n";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case kCases[] = {
      {{"-p", "sim:player.img", "ls"}, 0},
      {{"-p", "sim:player.img", "get", "1", "-o", "out"}, 0},
      {{"ports", "--json"}, 0},
      {{"ls"}, 1},
      {{"-p", "sim:player.img", "get", "1"}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-q");
    const Outcome run = Mpman(args, home);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.status == 0 ? "" : told);
  }
  EXPECT_EQ(Read("out/one.txt"), "1");
}

// Without HOME, "~" is the home folder that the password database gives, as a shell takes
// it, and never a folder named "~" beside the settings file.
TEST_F(MpmanProgram, WithoutHomeATildeIsTheUsersHomeFolder) {
  Write("one.txt", "1");
  ASSERT_EQ(OnPlayer({"-q", "put", "one.txt"}).status, 0);
  Write("h.ini", "[Vornex]\nRIOdevice=sim:player.img\nRIOSPath=~/mpman-test-no-such-folder\n");
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const Outcome get = Mpman({"-q", "--config", "h.ini", "get", "1"}, {"HOME="});
  EXPECT_EQ(get.status, 1);
  EXPECT_EQ(get.err, "mpman: cannot use the download folder " + std::string(user->pw_dir) +
                         "/mpman-test-no-such-folder (RIOSPath in the settings; -o DIR chooses "
                         "another): No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(Path("~")));
}

}  // namespace
}  // namespace mpman::cli::test
