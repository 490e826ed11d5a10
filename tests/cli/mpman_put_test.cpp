// put as a user meets it: a list that cannot be stored is refused whole before the first
// block, the figures say what really fits, and a failure the host sees fails the run.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

// The storable_bytes figure of ls --json.
long long StorableBytes(const Outcome& ls) {
  std::smatch match;
  std::regex figure("\"storable_bytes\": ([0-9]+)");
  // Gives -1 when the figure is missing, which no expectation below accepts, so its absence cannot
  // pass for the 0 of a full player.
  if (!std::regex_search(ls.out, match, figure)) return -1;
  return std::stoll(match[1]);
}

TEST_F(MpmanProgram, PutRefusesAWholeListThatCannotBeStoredBeforeTheFirstBlock) {
  Write("song1.mp3", Pattern(3 * 1048576, 1));
  Write("big30.mp3", Pattern(30 * 1000000, 2));
  Write("empty.txt", "");
  Write("huge.mp3", "");
  std::filesystem::create_directory(Path("folder.mp3"));
  ASSERT_EQ(mkfifo(Path("pipe.mp3").c_str(), 0600), 0);
  std::vector<std::string> sixtyFive = {"put"};
  for (int i = 0; i < 65; ++i) {
    Write("f" + std::to_string(i) + ".txt", "entry");
    sixtyFive.push_back("f" + std::to_string(i) + ".txt");
  }
  const std::string longPath = std::string(240, 'd') + "/" + std::string(30, 'n') + ".mp3";
  const std::string longName = std::string(232, 'n') + ".mp3";
  Write(longName, "x");
  std::filesystem::create_directory(Path(std::string(240, 'd')));
  Write(longPath, "x");
  ASSERT_EQ(OnPlayer({"--quiet", "put", "f0.txt"}).status, 0);
  const std::string before = Read("player.img");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {"a list larger than the room",
       {"put", "song1.mp3", "big30.mp3"},
       "mpman: not enough room: 2 files, 33,145,728 bytes (33.1 MB), need 4,048 blocks "
       "(33.2 MB), 3,965 free (32.5 MB); big30.mp3 is the first that does not fit; nothing was "
       "stored; they are more than the whole player holds: store fewer at a time\n"},
      // Deleting the one file on the player would not make room for 65.
      {"65 files", sixtyFive,
       "mpman: 65 files would make 66 entries; the player holds 64 at most and has 1; nothing "
       "was stored; the player holds 64 files at most: store 64 or fewer at a time\n"},
      {"a missing file after a good one",
       {"put", "song1.mp3", "missing.mp3"},
       "mpman: missing.mp3: No such file or directory; nothing was stored\n"},
      {"an empty file",
       {"put", "empty.txt"},
       "mpman: empty.txt: it is empty, and the player stores no empty files; nothing was "
       "stored\n"},
      {"a folder",
       {"put", "folder.mp3"},
       "mpman: folder.mp3: it is a folder, not a file; nothing was stored\n"},
      {"a pipe",
       {"put", "pipe.mp3"},
       "mpman: pipe.mp3: it is not a regular file (a device, a pipe or a socket); nothing was "
       "stored\n"},
      {"a path longer than the host's record",
       {"put", longPath},
       "mpman: " + longPath +
           ": its path is longer than the 263 bytes the upload takes; nothing was stored\n"},
      {"a name longer than the player keeps",
       {"put", longName},
       "mpman: " + longName +
           ": its name has 236 bytes; the player keeps 235 bytes at most, so rename it first; "
           "nothing was stored\n"},
      {"every problem named",
       {"put", "missing.mp3", "empty.txt", "song1.mp3"},
       "mpman: missing.mp3: No such file or directory\n"
       "mpman: empty.txt: it is empty, and the player stores no empty files; nothing was "
       "stored\n"},
      // A name too long, an empty file and a file larger than one entry lists: all in one run.
      {"every bad file of a list at once",
       {"put", longName, "empty.txt", "huge.mp3", "song1.mp3"},
       "mpman: " + longName +
           ": its name has 236 bytes; the player keeps 235 bytes at most, so rename it first\n"
           "mpman: empty.txt: it is empty, and the player stores no empty files\n"
           "mpman: huge.mp3: it needs 4,273 blocks (35.0 MB), and one file can have at most "
           "4,094 blocks (33.5 MB); nothing was stored\n"},
  };
  std::filesystem::resize_file(Path("huge.mp3"), 35000000);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (bool dryRun : {false, true}) {
      std::vector<std::string> args = c.args;
      if (dryRun) args.push_back("--dry-run");
      Outcome put = OnPlayer(args);
      EXPECT_EQ(put.status, 1);
      EXPECT_EQ(put.err, c.err);
      EXPECT_EQ(put.out, "");
      // Not one block was written: the image is as it was, byte for byte.
      EXPECT_TRUE(Read("player.img") == before) << "the image changed";
    }
  }

  // Without a problem, --dry-run gives the verdict and changes nothing.
  Outcome dry = OnPlayer({"put", "--dry-run", "song1.mp3", "f1.txt"});
  EXPECT_DONE(dry);
  EXPECT_EQ(dry.out,
            "they would fit: 2 files, 3,145,733 bytes (3.1 MB), need 386 blocks (3.2 MB), "
            "3,965 free (32.5 MB); nothing was changed (--dry-run)\n");
  EXPECT_TRUE(Read("player.img") == before) << "the image changed";

  // Where deleting what the player holds would make room, that is the advice.
  Write("half.bin", Pattern(20 * 1000000, 3));
  ASSERT_EQ(OnPlayer({"-q", "put", "half.bin"}).status, 0);
  Outcome over = OnPlayer({"put", "half.bin"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err.substr(over.err.find("; nothing was stored")),
            "; nothing was stored; mpman rm ROW deletes files to make room (see mpman ls)\n")
      << over.err;
}

// The figures of ls, on a fresh, a half-full and a full player, against what put really
// stores: storable_bytes fits, one byte more does not.
TEST_F(MpmanProgram, StorableFigureIsWhatReallyFits) {
  Outcome fresh = OnPlayer({"ls", "--json"});
  ASSERT_EQ(fresh.status, 0);
  EXPECT_NE(fresh.out.find("\"remain_bytes\": 33538048,"), std::string::npos) << fresh.out;
  const long long freshRoom = StorableBytes(fresh);
  EXPECT_EQ(freshRoom, 32489471);

  Write("half.bin", Pattern(16 * 1000000, 3));
  ASSERT_EQ(OnPlayer({"--quiet", "put", "half.bin"}).status, 0);
  const long long halfRoom = StorableBytes(OnPlayer({"ls", "--json"}));
  EXPECT_EQ(halfRoom, freshRoom - 1954 * 8192);  // half.bin took 16,000,000 / 8192 + 1 blocks

  Write("rest.bin", Pattern(static_cast<std::size_t>(halfRoom) + 1, 4));
  Outcome over = OnPlayer({"--quiet", "put", "rest.bin"});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("not enough room"), std::string::npos) << over.err;
  std::filesystem::resize_file(Path("rest.bin"), static_cast<std::uintmax_t>(halfRoom));
  EXPECT_DONE(OnPlayer({"--quiet", "put", "rest.bin"}));

  // Full: the dialog still counts the 124 free directory blocks as remaining, the host not.
  Outcome full = OnPlayer({"ls", "--json"});
  EXPECT_NE(full.out.find("\"remain_bytes\": 1015808,"), std::string::npos) << full.out;
  EXPECT_EQ(StorableBytes(full), 0);
  Outcome text = OnPlayer({"ls"});
  EXPECT_EQ(text.err, "mpman: 2 files, 32,482,303 bytes (32.5 MB); no room left\n");
  Write("tiny.txt", "twelve bytes");
  Outcome tiny = OnPlayer({"put", "tiny.txt"});
  EXPECT_EQ(tiny.status, 1);
  EXPECT_EQ(tiny.err,
            "mpman: not enough room: 1 file, 12 bytes, need 1 block (8.2 kB), 0 free (0 B); "
            "nothing was stored; mpman rm ROW deletes files to make room (see mpman ls)\n");
}

TEST_F(MpmanProgram, ListingEscapesControlCharactersOfNames) {
  Write("two\nlines.txt", "a");
  Write("bell\a.txt", "b");
  ASSERT_EQ(OnPlayer({"--quiet", "put", "two\nlines.txt", "bell\a.txt"}).status, 0);
  Outcome ls = OnPlayer({"ls"});
  EXPECT_NE(ls.out.find(" 1  1  ext  two\\nlines.txt\n 2  1  ext  bell\\x07.txt\n"),
            std::string::npos)
      << ls.out;
}

// What the host sees go wrong fails the run even where the core reported success.
TEST_F(MpmanProgram, AnImageThatCannotBeSavedFailsTheRun) {
  Write("one.txt", "1");
  ASSERT_EQ(OnPlayer({"--quiet", "ls"}).status, 0);
  // The simulator saves through the first free of IMAGE.tmp, .tmp2 ... .tmp9; folders on all
  // of them stop the save, root or not.
  for (const char* suffix : {"", "2", "3", "4", "5", "6", "7", "8", "9"}) {
    std::filesystem::create_directory(Path(std::string("player.img.tmp") + suffix));
  }
  Outcome put = OnPlayer({"put", "one.txt"});
  EXPECT_EQ(put.status, 1);
  EXPECT_NE(put.err.find("mpman: the simulated player's image was not saved: "), std::string::npos)
      << put.err;
  EXPECT_EQ(put.err.find("stored 1 file"), std::string::npos) << put.err;
}

TEST_F(MpmanProgram, PutWarnsOfASecondFileOfOneNameAndNamesItsDownload) {
  Write("README", "one");
  ASSERT_EQ(OnPlayer({"-q", "put", "README"}).status, 0);
  // Both copies are in one list, so the second warning has to count the first before it is stored:
  // rows 2 and 3, downloads README-2 and README-3. Both point to row 1, the first holder of the
  // name.
  Outcome put = OnPlayer({"put", "README", "README"});
  EXPECT_DONE(put);
  EXPECT_EQ(put.err.rfind("mpman: warning: row 2 will be another file named README (as row 1); "
                          "mpman get copies it as README-2\n"
                          "mpman: warning: row 3 will be another file named README (as row 1); "
                          "mpman get copies it as README-3\n",
                          0),
            0u)
      << put.err;
  Write("other.txt", "two");
  EXPECT_EQ(OnPlayer({"put", "other.txt"}).err.find("warning"), std::string::npos);
}

}  // namespace
}  // namespace mpman::cli::test
