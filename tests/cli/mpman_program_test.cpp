// The built mpman, run as a user would, against simulated players in temporary folders.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

TEST_F(MpmanProgram, PutLsGetRmInitInSequence) {
  const std::string song = Pattern(3 * 1048576 + 5, 1);  // 385 blocks, the last nearly empty
  const std::string block = Pattern(8192, 2);            // exactly one block
  const std::string tiny = "x";
  Write("song.mp3", song);
  Write("block.bin", block);
  Write("tiny.txt", tiny);

  Outcome put = OnPlayer({"put", "song.mp3", "block.bin", "tiny.txt"});
  EXPECT_DONE(put);
  EXPECT_EQ(put.out, "");
  EXPECT_NE(put.err.find("mpman: stored 3 files, 3,153,926 bytes (3.2 MB); room left for one "
                         "more file of up to 29,310,975 bytes (29.3 MB)\n"),
            std::string::npos)
      << put.err;

  Outcome ls = OnPlayer({"ls"});
  EXPECT_DONE(ls);
  // The rows in columns: the row, the size right-aligned, the type, the name; the room left
  // is a note on stderr.
  EXPECT_EQ(ls.out,
            "Avail.: 32 MB\n"
            "Used: 3 MB\n"
            "Remain.: 28 MB\n"
            " 1  3145733  mp3  song.mp3\n"
            " 2     8192  ext  block.bin\n"
            " 3        1  ext  tiny.txt\n");
  EXPECT_EQ(ls.err,
            "mpman: 3 files, 3,153,926 bytes (3.2 MB); room for one more file of up to "
            "29,310,975 bytes (29.3 MB)\n");
  // -l adds the blocks and the state of each; --quiet keeps the note back.
  Outcome longForm = OnPlayer({"-q", "ls", "-l"});
  EXPECT_DONE(longForm);
  EXPECT_EQ(longForm.out,
            "Avail.: 32 MB\n"
            "Used: 3 MB\n"
            "Remain.: 28 MB\n"
            " 1  3145733  mp3  385  ok       song.mp3\n"
            " 2     8192  ext    1  ok       block.bin\n"
            " 3        1  ext    1  ok       tiny.txt\n");
  EXPECT_EQ(longForm.err, "");

  std::filesystem::create_directory(Path("out"));
  Outcome get = OnPlayer({"get", "3", "1", "-o", "out"});
  EXPECT_DONE(get);
  EXPECT_TRUE(Read("out/song.mp3") == song) << "song.mp3 differs";
  EXPECT_EQ(Read("out/tiny.txt"), tiny);
  EXPECT_FALSE(std::filesystem::exists(Path("out/block.bin")));
  EXPECT_NE(get.err.find("mpman: copied 2 files, 3,145,734 bytes (3.1 MB), to out: song.mp3, "
                         "tiny.txt\n"),
            std::string::npos)
      << get.err;

  Outcome rm = OnPlayer({"rm", "1"});
  EXPECT_DONE(rm);
  EXPECT_EQ(Ls(),
            "Avail.: 32 MB\n"
            "Used: 0 MB\n"
            "Remain.: 31 MB\n"
            " 1  8192  ext  block.bin\n"
            " 2     1  ext  tiny.txt\n"
            "mpman: 2 files, 8,193 bytes (8.2 kB); room for one more file of up to 32,464,895 "
            "bytes (32.5 MB)\n");

  // Rows are numbered afresh by each ls: row 1 is block.bin now. Without -o and without
  // RIOSPath the file lands in the current folder.
  get = OnPlayer({"get", "1"});
  EXPECT_DONE(get);
  EXPECT_TRUE(Read("block.bin") == block);
  EXPECT_FALSE(std::filesystem::exists(Path("\\block.bin")));

  Outcome init = OnPlayer({"init", "--yes"});
  EXPECT_DONE(init);
  EXPECT_EQ(Ls(), kFreshListing);
}

TEST_F(MpmanProgram, LsJson) {
  Write("a \"b\".mp3", Pattern(20000, 3));
  Write("c.dat", "12345");
  EXPECT_DONE(OnPlayer({"put", "a \"b\".mp3", "c.dat"}));
  Outcome ls = OnPlayer({"ls", "--json"});
  EXPECT_DONE(ls);
  EXPECT_EQ(ls.out,
            "{\n"
            "  \"avail_mb\": 32,\n"
            "  \"used_mb\": 0,\n"
            "  \"remain_mb\": 31,\n"
            "  \"avail_bytes\": 33554432,\n"
            "  \"used_bytes\": 81920,\n"
            "  \"remain_bytes\": 33472512,\n"
            "  \"block_size\": 8192,\n"
            "  \"sound\": true,\n"
            "  \"file_count\": 2,\n"
            "  \"file_bytes\": 20005,\n"
            "  \"storable_bytes\": 32456703,\n"
            "  \"storable_blocks\": 3962,\n"
            "  \"entries\": [\n"
            "    {\"row\": 1, \"name\": \"a \\\"b\\\".mp3\", \"size\": 20000, \"type\": "
            "\"mp3\", \"blocks\": 3, \"sound\": true},\n"
            "    {\"row\": 2, \"name\": \"c.dat\", \"size\": 5, \"type\": \"ext\", "
            "\"blocks\": 1, \"sound\": true}\n"
            "  ]\n"
            "}\n");

  EXPECT_DONE(OnPlayer({"init", "--yes"}));
  ls = OnPlayer({"ls", "--json"});
  EXPECT_NE(ls.out.find("\"entries\": []\n}"), std::string::npos) << ls.out;
}

// Two names that read alike once the one that is not UTF-8 is taken as Latin-1: each JSON
// object names its own file, by its bytes, in ls and in recover's written_to.
TEST_F(MpmanProgram, JsonKeepsANameThatIsNotUtf8ApartFromItsLookAlike) {
  const std::string latin = "x\xC3y.txt";     // Latin-1 "xÃy.txt"
  const std::string utf8 = "x\xC3\x83y.txt";  // UTF-8 "xÃy.txt"
  Write(latin, "a");
  Write(utf8, "bb");
  ASSERT_EQ(OnPlayer({"-q", "put", latin, utf8}).status, 0);
  const Outcome ls = OnPlayer({"ls", "--json"});
  EXPECT_NE(ls.out.find("{\"row\": 1, \"name\": \"x\\u00c3y.txt\", \"name_bytes\": "
                        "\"78c3792e747874\", \"size\": 1,"),
            std::string::npos)
      << ls.out;
  EXPECT_NE(ls.out.find("{\"row\": 2, \"name\": \"" + utf8 + "\", \"size\": 2,"), std::string::npos)
      << ls.out;

  ASSERT_EQ(OnPlayer({"-q", "rm", "1", "2"}).status, 0);
  std::filesystem::create_directory(Path("out"));
  const Outcome recover = OnPlayer({"-q", "recover", "-o", "out", "--json"});
  EXPECT_DONE(recover);
  EXPECT_NE(recover.out.find("\"written_to\": \"out/x\\u00c3y.txt\", \"written_to_bytes\": "
                             "\"6f75742f78c3792e747874\"}"),
            std::string::npos)
      << recover.out;
  EXPECT_NE(recover.out.find("\"written_to\": \"out/" + utf8 + "\"}"), std::string::npos)
      << recover.out;
  // Each path is the file of its own bytes.
  EXPECT_EQ(Read("out/" + latin), "a");
  EXPECT_EQ(Read("out/" + utf8), "bb");
}

struct FailureCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  const char* err;  // the whole of stderr, or (when it ends in "...") its start
};

TEST_F(MpmanProgram, FailuresAndTheirExitStatus) {
  Write("one.txt", "1");
  ASSERT_EQ(OnPlayer({"put", "one.txt"}).status, 0);
  // An image that exists, so that no line tells of a new one.
  std::filesystem::copy_file(Path("player.img"), Path("none.img"));

  const FailureCase kCases[] = {
      {"no player",
       {"--port", "sim:none.img,absent=1", "ls"},
       8,
       "mpman: no player answers on sim:none.img,absent=1: check that the cable is plugged in at "
       "both ends, that the player is switched on, and that the port is in a bidirectional mode "
       "(PS/2, EPP or ECP) in the BIOS setup\n"},
      {"unknown row",
       {"--port", "sim:player.img", "get", "1", "2"},
       1,
       "mpman: there is no row 2 on the player; it holds 1 file (see mpman ls)\n"},
      {"unknown row to delete",
       {"--port", "sim:player.img", "rm", "3"},
       1,
       "mpman: there is no row 3 on the player; it holds 1 file (see mpman ls)\n"},
      {"row 0",
       {"--port", "sim:player.img", "rm", "0"},
       2,
       "mpman: ROW: row 0 is out of range: rows are 1 to 64 (mpman rm --help)\n"},
      {"bad option string",
       {"--port", "sim:new.img,speed=9", "ls"},
       2,
       "mpman: --port: unknown simulator option 'speed'..."},
      {"malformed option",
       {"--port", "sim:new.img,blocks", "ls"},
       2,
       "mpman: --port: simulator option 'blocks' is not of the form name=value..."},
      {"a simulator option outside its range",
       {"--port", "sim:new.img,blocks=99999", "ls"},
       2,
       "mpman: --port: simulator option 'blocks' takes a number from 1 to 8192, not '99999' "
       "(mpman --help describes the ports)\n"},
      // A folder is told as one, not as a name to change.
      {"the current folder to store",
       {"--port", "sim:player.img", "put", "."},
       1,
       "mpman: .: it is a folder, not a file; nothing was stored\n"},
      {"no such port", {"--port", "lpt1", "ls"}, 2, "mpman: --port: 'lpt1' is no port..."},
      {"USB printer adapter",
       {"--port", "/dev/usb/lp0", "ls"},
       8,
       "mpman: /dev/usb/lp0 is a USB printer adapter: it gives no register access and cannot "
       "drive the player; the player needs a real parallel port (on the mainboard or a "
       "PCI/PCIe card)\n"},
      // A PC file or folder that is not there fails as a file to store that is not there.
      {"missing settings file",
       {"--config", "nowhere.ini", "ls"},
       1,
       "mpman: there is no settings file nowhere.ini (--config)\n"},
      {"a settings file that is a folder",
       {"--config", ".", "ls"},
       1,
       "mpman: the settings file . is a folder, not a file\n"},
      {"a settings file that is a loop of links",
       {"--config", "loop.ini", "ls"},
       1,
       "mpman: cannot read the settings file loop.ini: Too many levels of symbolic links\n"},
      {"a download folder that is not there",
       {"--port", "sim:player.img", "get", "1", "-o", "nowhere"},
       1,
       "mpman: there is no folder nowhere; mpman get -o nowhere --mkdir makes it\n"},
      {"a download folder that is a file",
       {"--port", "sim:player.img", "get", "1", "-o", "one.txt"},
       1,
       "mpman: one.txt is a file, not a folder; -o takes the folder to write to\n"},
      {"no command",
       {"--port", "sim:player.img"},
       2,
       "mpman: no command given; the commands are put, ls, get, rm, order, mv, init, check, "
       "recover, map, serve, ports and help (mpman --help)\n"},
      // The argument parser's own words are mpman's.
      {"an argument too many",
       {"ls", "extra"},
       2,
       "mpman: ls takes no argument 'extra' (mpman ls --help)\n"},
      {"an unknown option and an argument",
       {"init", "--yes", "--force", "now"},
       2,
       "mpman: init has no option --force and takes no argument 'now' (mpman init --help)\n"},
      {"an option without its value",
       {"ls", "--port"},
       2,
       "mpman: --port needs a value: --port P, where P is a base address (888 or 0x378), a "
       "device node (/dev/parport0) or sim:IMAGE[,options] (mpman --help describes the ports)\n"},
      {"a main option without its value, after the command",
       {"ls", "--trace"},
       2,
       "mpman: --trace needs a value: --trace FILE (mpman --help)\n"},
      {"a command's option without its value",
       {"map", "--svg"},
       2,
       "mpman: --svg needs a value: --svg FILE (mpman map --help)\n"},
      // A mistyped option before the command is mpman's, not the command's; its value is not
      // told as an argument of the command.
      {"a mistyped main option",
       {"--prot", "0x378", "ls"},
       2,
       "mpman: unknown option --prot; did you mean --port? (mpman --help)\n"},
      {"a mistyped option of the command",
       {"get", "1", "--al"},
       2,
       "mpman: get has no option --al; did you mean --all? (mpman get --help)\n"},
      {"unknown options on both sides of the command",
       {"-x", "ls", "-y"},
       2,
       "mpman: unknown option -x; ls has no option -y (mpman --help, mpman ls --help)\n"},
      {"an option given twice",
       {"--port", "sim:a.img", "--port", "0x378", "ls"},
       2,
       "mpman: --port is given more than once; give it once (mpman --help describes the "
       "ports)\n"},
      {"a command without its argument",
       {"mv", "1"},
       2,
       "mpman: mv needs NAME (mpman mv --help)\n"},
      // A name that starts with '-' is taken for options (-n.txt as -n and ".txt"): told
      // how to give it; a mistyped option is not taken for a name.
      {"a file name that starts with '-'",
       {"put", "-n.txt"},
       2,
       "mpman: put needs FILE; a name that starts with '-' goes after --: mpman put -- -n.txt "
       "(mpman put --help)\n"},
      {"a second file name that starts with '-'",
       {"put", "one.txt", "-x.mp3"},
       2,
       "mpman: put has no option -x.mp3; a name that starts with '-' goes after --: mpman put "
       "-- -x.mp3 (mpman put --help)\n"},
      {"a new name that starts with '-'",
       {"mv", "1", "-z.txt"},
       2,
       "mpman: mv needs NAME; a name that starts with '-' goes after --: mpman mv -- ROW "
       "-z.txt (mpman mv --help)\n"},
      {"a mistyped option of put",
       {"put", "--dry-runn", "one.txt"},
       2,
       "mpman: put has no option --dry-runn; did you mean --dry-run? (mpman put --help)\n"},
      // A word of another tool, or a typing error, is the command it is near.
      {"another tool's word for a command",
       {"format"},
       2,
       "mpman: unknown command 'format'; did you mean init? (mpman init --help)\n"},
      {"another tool's word for rm",
       {"del", "1"},
       2,
       "mpman: unknown command 'del'; did you mean rm? (mpman rm --help)\n"},
      {"a mistyped command",
       {"lst"},
       2,
       "mpman: unknown command 'lst'; did you mean ls? (mpman ls --help)\n"},
      {"unknown command",
       {"xyzzy"},
       2,
       "mpman: unknown command 'xyzzy'; the commands are put, ls, get, rm, order, mv, init, "
       "check, recover, map, serve, ports and help (mpman help)\n"},
  };
  std::filesystem::create_symlink("loop.ini", Path("loop.ini"));
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Quiet: no progress lines between the start of stderr and the failure.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--quiet");
    Outcome outcome = Mpman(args);
    EXPECT_EQ(outcome.status, c.status);
    std::string expected = c.err;
    if (expected.size() > 3 && expected.substr(expected.size() - 3) == "...") {
      expected.resize(expected.size() - 3);
      EXPECT_EQ(outcome.err.substr(0, expected.size()), expected) << outcome.err;
    } else {
      EXPECT_EQ(outcome.err, expected);
    }
    EXPECT_EQ(outcome.out, "");
  }
  // A refused option string creates no image.
  EXPECT_FALSE(std::filesystem::exists(Path("new.img")));
  EXPECT_EQ(Ls(),
            "Avail.: 32 MB\nUsed: 0 MB\nRemain.: 31 MB\n 1  1  ext  one.txt\n"
            "mpman: 1 file, 1 byte; room for one more file of up to 32,481,279 bytes (32.5 MB)\n");
}

TEST_F(MpmanProgram, SettingsFileChoosesThePlayerAndTheDownloadFolder) {
  Write("one.txt", "first");
  std::filesystem::create_directories(Path("xdg/mpman"));
  std::filesystem::create_directories(Path("music"));
  Write("xdg/mpman/VORNEX.INI",
        "[Vornex]\nRIOdevice=sim:" + Path("xdg.img") + "\nRIOSPath=" + Path("music") + "\n");
  Write("other.ini", "[vornex]\n  riodevice = sim:other.img \n");
  const std::vector<std::string> xdg = {"XDG_CONFIG_HOME=" + Path("xdg")};

  EXPECT_DONE(Mpman({"put", "one.txt"}, xdg));
  EXPECT_TRUE(std::filesystem::exists(Path("xdg.img")));
  EXPECT_DONE(Mpman({"get", "1"}, xdg));
  EXPECT_EQ(Read("music/one.txt"), "first");

  // --config wins over the default file, and --port over both.
  const Outcome other = Mpman({"--config", "other.ini", "ls"}, xdg);
  EXPECT_EQ(other.out, "Avail.: 32 MB\nUsed: 0 MB\nRemain.: 31 MB\n");
  EXPECT_EQ(other.err,
            "mpman: created a new simulated player other.img\n"
            "mpman: 0 files; room for one more file of up to 32,489,471 bytes (32.5 MB)\n");
  EXPECT_TRUE(std::filesystem::exists(Path("other.img")));
  EXPECT_EQ(Mpman({"ls", "--port", "sim:third.img"}, xdg).status, 0);
  EXPECT_TRUE(std::filesystem::exists(Path("third.img")));

  // A download folder of the settings that is not there: the setting is named.
  Write("gone.ini", "[Vornex]\nRIOdevice=sim:xdg.img\nRIOSPath=gone\n");
  Outcome gone = Mpman({"--config", "gone.ini", "get", "1"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "mpman: cannot use the download folder " + Path("gone") +
                          " (RIOSPath in the settings; -o DIR chooses another): No such file or "
                          "directory\n");
}

// A settings file that exists but cannot be read is no reason to run on the defaults (the
// real port at 888) as if there were none.
TEST_F(MpmanProgram, SettingsFileThatCannotBeReadStopsTheRun) {
  Write("one.txt", "1");
  std::filesystem::create_directories(Path("xdg/mpman/VORNEX.INI"));
  Outcome ls = Mpman({"ls"}, {"XDG_CONFIG_HOME=" + Path("xdg")});
  EXPECT_EQ(ls.status, 1);
  EXPECT_EQ(ls.err, "mpman: the settings file " + Path("xdg/mpman/VORNEX.INI") +
                        " is a folder, not a file\n");
  EXPECT_EQ(ls.out, "");
}

// A row given twice is one file: it is copied or deleted once, and the summary counts it once.
TEST_F(MpmanProgram, RowGivenTwiceCountsOnce) {
  Write("one.txt", "1");
  Write("two.txt", "22");
  ASSERT_EQ(OnPlayer({"--quiet", "put", "one.txt", "two.txt"}).status, 0);
  std::filesystem::create_directory(Path("out"));

  Outcome get = OnPlayer({"get", "2", "2", "-o", "out"});
  EXPECT_DONE(get);
  EXPECT_EQ(Read("out/two.txt"), "22");
  EXPECT_NE(get.err.find("mpman: copied 1 file, 2 bytes, to out: two.txt\n"), std::string::npos)
      << get.err;

  Outcome rm = OnPlayer({"rm", "1", "1"});
  EXPECT_DONE(rm);
  EXPECT_EQ(rm.err, "mpman: deleted 1 file from the player: one.txt\n");
  EXPECT_EQ(Ls(),
            "Avail.: 32 MB\nUsed: 0 MB\nRemain.: 31 MB\n 1  2  ext  two.txt\n"
            "mpman: 1 file, 2 bytes; room for one more file of up to 32,481,279 bytes (32.5 MB)\n");
}

TEST_F(MpmanProgram, CtrlCDuringPutLeavesTheStoredDirectoryAsItWas) {
  Write("kept.txt", "kept");
  Write("long.bin", Pattern(4 * 1048576, 5));
  ASSERT_EQ(OnPlayer({"put", "kept.txt"}).status, 0);
  const std::string before = StoredDirectory();

  // A player that keeps each answer back for a while, so that the upload is still running
  // when the signal comes.
  Child put({folder_.path(), {}, ""}, {"--port", "sim:player.img,busy=2000", "put", "long.bin"});
  ASSERT_TRUE(
      put.WaitForLine([](const std::string& line) { return line.rfind("long.bin: ", 0) == 0; }));
  put.Signal(SIGINT);
  Outcome outcome = put.Finish();

  // Ended by SIGINT once the cancel is done, so that a shell loop stops too.
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_NE(outcome.err.find("press Ctrl-C again to quit at once\n"), std::string::npos);
  // In a log no line is drawn in place, so the notice needs no line break before it.
  EXPECT_EQ(outcome.err.find("\n\n"), std::string::npos) << outcome.err;
  std::string tail =
      "mpman: cancelled while storing long.bin; nothing was stored, the player is as it was\n";
  ASSERT_GE(outcome.err.size(), tail.size());
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - tail.size()), tail) << outcome.err;
  EXPECT_TRUE(StoredDirectory() == before) << "the stored directory changed";
  EXPECT_EQ(Ls(),
            "Avail.: 32 MB\nUsed: 0 MB\nRemain.: 31 MB\n 1  4  ext  kept.txt\n"
            "mpman: 1 file, 4 bytes; room for one more file of up to 32,481,279 bytes (32.5 MB)\n");
}

TEST_F(MpmanProgram, SecondCtrlCQuitsAtOnceAndTheImageStaysAsItWas) {
  Write("kept.txt", "kept");
  Write("long.bin", Pattern(4 * 1048576, 8));
  ASSERT_EQ(OnPlayer({"--quiet", "put", "kept.txt"}).status, 0);
  const std::string before = Read("player.img");

  // Every block write goes wrong, and with the real clock the first block then takes its
  // eight attempts and their 250 ms pauses, two seconds in all. The file's line comes just
  // before the pump that precedes that block; the first press is given a moment to land
  // after that pump, inside the block, where the second then finds the upload still busy.
  Child put({folder_.path(), {"MPMAN_TEST_CLOCK="}, ""},
            {"--port", "sim:player.img,wfault=1", "put", "long.bin"});
  ASSERT_TRUE(
      put.WaitForLine([](const std::string& line) { return line.rfind("long.bin: ", 0) == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  put.Signal(SIGINT);
  ASSERT_TRUE(put.WaitForLine(
      [](const std::string& line) { return line.rfind("mpman: cancelling", 0) == 0; }));
  put.Signal(SIGINT);
  Outcome outcome = put.Finish();

  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_EQ(outcome.err.find("VORNEX Error"), std::string::npos) << outcome.err;
  EXPECT_TRUE(Read("player.img") == before) << "the image changed";
}

// The download folder is entered before the job; every path given relative to the folder
// mpman was started in must still be found there.
TEST_F(MpmanProgram, RelativePathsStillHoldWithADownloadFolder) {
  Write("one.txt", "first");
  Write("rel.ini", "[Vornex]\nRIOdevice=sim:player.img\n");
  std::filesystem::create_directory(Path("out"));
  ASSERT_EQ(OnPlayer({"--quiet", "put", "one.txt"}).status, 0);

  Outcome get = Mpman({"--config", "rel.ini", "--trace", "get.trace", "get", "1", "-o", "out"});
  EXPECT_DONE(get);
  EXPECT_EQ(Read("out/one.txt"), "first");
  EXPECT_EQ(Read("get.trace").substr(0, 11), "out 37A 0C\n");
  EXPECT_FALSE(std::filesystem::exists(Path("out/player.img")));
  EXPECT_FALSE(std::filesystem::exists(Path("out/get.trace")));
}

TEST_F(MpmanProgram, TraceWritesEveryAccess) {
  Write("one.txt", "1");
  Outcome put = OnPlayer({"--trace", "put.trace", "put", "one.txt"});
  EXPECT_DONE(put);
  std::string trace = Read("put.trace");
  // The probe's first command byte: 0x05 framed by 0x0C and 0x04, then the 120 settle reads
  // of a player that shows its idle status.
  const std::string opening =
      "out 37A 0C\nout 378 05\nout 37A 04\nin 379 07 x120\nout 37A 0C\nout 378 45\n";
  EXPECT_EQ(trace.substr(0, opening.size()), opening);
  const std::regex line("(out|in) [0-9A-F]{3,} [0-9A-F]{2}( x[0-9]+)?");
  std::size_t lines = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = trace.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string text = trace.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(text, line)) << "line " << lines + 1 << ": " << text;
    ++lines;
  }
  EXPECT_EQ(start, trace.size()) << "the trace ends with a complete line";
  EXPECT_GT(lines, 1000u);

  // The base address of --port numbers the registers.
  Outcome other = Mpman({"--trace", "ls.trace", "--port", "sim:player.img", "ls"});
  EXPECT_DONE(other);
  EXPECT_EQ(Read("ls.trace").substr(0, 11), "out 37A 0C\n");

  // A trace that cannot be written is told, and the run has failed: the trace is incomplete.
  if (std::filesystem::exists("/dev/full")) {
    Outcome full = OnPlayer({"--quiet", "--trace", "/dev/full", "ls"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.rfind("mpman: writing the trace file /dev/full failed", 0), 0u) << full.err;
  }
}

TEST_F(MpmanProgram, InitAsksOnATerminal) {
  Write("one.txt", "1");
  ASSERT_EQ(OnPlayer({"put", "one.txt"}).status, 0);
  const std::string question =
      "Initialize the player? This erases every file on it: 1 file, 1 byte. [y/N] ";

  Outcome no = RunOnTerminal({folder_.path(), {}, ""}, {"--port", "sim:player.img", "init"},
                             question, "n\n");
  EXPECT_EQ(no.status, 1) << no.out;
  EXPECT_NE(no.out.find("mpman: nothing done"), std::string::npos) << no.out;
  EXPECT_NE(Ls().find("one.txt"), std::string::npos);

  Outcome yes = RunOnTerminal({folder_.path(), {}, ""}, {"--port", "sim:player.img", "init"},
                              question, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.out;
  EXPECT_NE(yes.out.find("mpman: the player is initialized: erased 1 file, 1 byte; its memory is "
                         "empty"),
            std::string::npos)
      << yes.out;
  EXPECT_EQ(Ls().find("one.txt"), std::string::npos);
}

// Ctrl-C during init's format: the player formats itself to the end all the same, and both
// the notice and the result say so instead of promising that nothing changed.
TEST_F(MpmanProgram, CtrlCDuringInitTellsThatThePlayerErasesItselfAllTheSame) {
  Write("one.txt", "1");
  ASSERT_EQ(OnPlayer({"-q", "put", "one.txt"}).status, 0);
  Child init({folder_.path(), {"MPMAN_TEST_CLOCK="}, ""},
             {"--port", "sim:player.img,format=3", "init", "--yes"});
  std::this_thread::sleep_for(std::chrono::seconds(1));  // inside the format's wait
  init.Signal(SIGINT);
  Outcome done = init.Finish();
  EXPECT_EQ(done.status, 130);
  EXPECT_NE(done.err.find("mpman: the player formats itself to the end whatever mpman does; "
                          "cancelling only stops the wait"),
            std::string::npos)
      << done.err;
  EXPECT_NE(done.err.find("mpman: init cancelled while the player formatted itself: it erases "
                          "every file all the same"),
            std::string::npos)
      << done.err;
  EXPECT_EQ(Ls().find("one.txt"), std::string::npos);
}

// Without a terminal there is nobody to ask: a pipe's "n" or "y" is no answer, --yes is.
TEST_F(MpmanProgram, InitWithoutATerminalNeedsYes) {
  Write("one.txt", "1");
  ASSERT_EQ(OnPlayer({"--quiet", "put", "one.txt"}).status, 0);
  const std::string before = Read("player.img");
  for (const char* input : {"n\n", "y\n", ""}) {
    Outcome init = test::Run({folder_.path(), {}, input}, {"--port", "sim:player.img", "init"});
    EXPECT_EQ(init.status, 1) << input;
    EXPECT_EQ(init.err,
              "mpman: init erases every file on the player, and there is no terminal to ask on; "
              "give --yes to go ahead\n");
    EXPECT_TRUE(Read("player.img") == before) << "the image changed";
  }
  Outcome yes = OnPlayer({"--quiet", "init", "--yes"});
  EXPECT_DONE(yes);
  EXPECT_EQ(Ls(), kFreshListing);
}

TEST_F(MpmanProgram, ProgressIsOneLineRedrawnOnATerminalAndNothingWhenQuiet) {
  Write("song.mp3", Pattern(400000, 6));
  Outcome live = RunOnTerminal({folder_.path(), {}, ""},
                               {"--port", "sim:player.img", "put", "song.mp3"}, "", "");
  EXPECT_EQ(live.status, 0) << live.out;
  EXPECT_NE(live.out.find("\rsong.mp3 ["), std::string::npos) << live.out;
  EXPECT_NE(live.out.find("\x1b[K"), std::string::npos);
  // The new image is told first; then one line in place: nothing scrolls before the summary.
  const std::string created = "mpman: created a new simulated player player.img\r\n";
  ASSERT_EQ(live.out.rfind(created, 0), 0u) << live.out;
  const std::string summary = "room left for one more file of up to 32,088,063 bytes (32.1 MB)\r\n";
  EXPECT_EQ(live.out.find('\n', created.size()) + 1, live.out.find(summary) + summary.size())
      << live.out;

  Outcome quiet = OnPlayer({"--quiet", "put", "song.mp3"});
  EXPECT_DONE(quiet);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
}

TEST_F(MpmanProgram, HelpForEveryCommand) {
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  };
  const Case kCases[] = {
      {{"--help"}, "Usage: mpman [OPTIONS] SUBCOMMAND"},
      {{"put", "--help"}, "Usage: mpman put [OPTIONS] FILE..."},
      {{"ls", "--help"}, "Usage: mpman ls [OPTIONS]"},
      {{"get", "--help"}, "Usage: mpman get [OPTIONS] [ROW...]"},
      {{"rm", "--help"}, "Usage: mpman rm [OPTIONS] [ROW...]"},
      {{"help"}, "Usage: mpman [OPTIONS] SUBCOMMAND"},
      {{"help", "get"}, "Usage: mpman get [OPTIONS] [ROW...]"},
      {{"help", "help"}, "Usage: mpman help [OPTIONS] [COMMAND]"},
      {{"--version"}, "mpman 0."},
      {{"init", "--help"}, "Usage: mpman init [OPTIONS]"},
      {{"ports", "--help"}, "Usage: mpman ports [OPTIONS]"},
  };
  for (const Case& c : kCases) {
    Outcome help = Mpman(c.args);
    EXPECT_EQ(help.status, 0) << c.usage;
    EXPECT_NE(help.out.find(c.usage), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  // Bare mpman is a usage error: a short usage on stderr, the commands and where the help
  // is; so is help of a command that is not there.
  Outcome bare = Mpman({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(
      bare.err.rfind("Usage: mpman [--port P] COMMAND [ARGUMENTS]\nThe commands are put, ls, ", 0),
      0u)
      << bare.err;
  EXPECT_NE(bare.err.find("\nmpman --help tells more"), std::string::npos) << bare.err;
  Outcome unknown = Mpman({"help", "format"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("mpman: no command 'format'; the commands are put, ls, get", 0), 0u)
      << unknown.err;
}

// The manual page and the bash completion know every command that mpman help lists.
TEST_F(MpmanProgram, ManualPageAndCompletionNameEveryCommand) {
  const std::filesystem::path source = std::filesystem::path(MPMAN_SOURCE_DIR) / "cli";
  const std::string manual = ReadFile((source / "mpman.1").string());
  const std::string completion = ReadFile((source / "mpman.bash-completion").string());
  Outcome unknown = Mpman({"help", "nothing"});
  const std::string list = unknown.err.substr(unknown.err.find("the commands are ") + 17);
  std::regex word("[a-z]+");
  int commands = 0;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), word); it != std::sregex_iterator();
       ++it) {
    const std::string command = it->str();
    if (command == "and") continue;
    ++commands;
    EXPECT_TRUE(std::regex_search(manual, std::regex("\\.B[IR]? \"?" + command + "[ \"\n]")))
        << command << " is not in mpman.1";
    EXPECT_NE(completion.find(" " + command), std::string::npos)
        << command << " is not in the completion";
  }
  EXPECT_GE(commands, 10) << list;
}

}  // namespace
}  // namespace mpman::cli::test
