// mpman recover, run as a user would: deleted files listed and copied back byte for byte,
// partial ones only on request, nothing replaced in the folder, nothing written to the player.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/program_support.h"

namespace mpman::cli::test {
namespace {

// A sector of the image is 512 data bytes followed by 16 spare bytes, so a block takes 16 * 528 =
// 8,448 bytes in the image but holds 16 * 512 = 8,192 bytes of a file. Offsets into player.img use
// the first figure, file sizes the second.
constexpr long kSectorBytes = 528;
constexpr long kBlockBytes = 16 * kSectorBytes;

// GoogleTest builds a new fixture for each test, so the folder, the songs and the simulated player
// are a test's own. Within a test, what one run leaves in player.img is what the next one finds.
class MpmanRecover : public testing::Test {
 protected:
  void SetUp() override {
    // The sizes cover a partly filled last block and an exact multiple of 8,192: 20,000 bytes take
    // 3 blocks and 9,000 take 2, while 3 * 8192 take 4, by size / 8192 + 1.
    songs_ = {Pattern(20000, 1), Pattern(3 * 8192, 2), Pattern(9000, 3)};
    Write("one.mp3", songs_[0]);
    Write("two.bin", songs_[1]);
    Write("three.mp3", songs_[2]);
  }
  Outcome OnPlayer(std::vector<std::string> args, const std::string& simOptions = "") {
    // The port option goes ahead of the command word. simOptions is appended to the port's value,
    // so it has to bring its own comma, as ",failfrom=60" does.
    args.insert(args.begin(), {"--port", "sim:player.img" + simOptions});
    return test::Run({folder_.path(), {}, ""}, args);
  }
  std::string Path(const std::string& name) const { return folder_ / name; }
  void Write(const std::string& name, const std::string& bytes) { WriteFile(Path(name), bytes); }
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
  // Erases sector 0's spare bytes of an image block, as a later write that was cut might.
  void EraseRecord(int block) {
    // Opening for reading as well as writing keeps the image's content; writing alone would
    // truncate it. Skipping 512 bytes passes sector 0's data, so the file's bytes in the block
    // stay and just the 16 spare bytes become 0xFF.
    std::fstream image(Path("player.img"), std::ios::in | std::ios::out | std::ios::binary);
    image.seekp(block * kBlockBytes + 512);
    image.write(std::string(16, '\xFF').data(), 16);
  }
  void PutThreeAndRemove(const std::string& row) {
    ASSERT_EQ(OnPlayer({"-q", "put", "one.mp3", "two.bin", "three.mp3"}).status, 0);
    ASSERT_EQ(OnPlayer({"-q", "rm", row}).status, 0);
  }

  TempFolder folder_;
  std::vector<std::string> songs_;
};

TEST_F(MpmanRecover, ListsTheDeletedFileAndCopiesItBackByteForByte) {
  PutThreeAndRemove("3");
  const std::string image = Read("player.img");

  Outcome list = OnPlayer({"recover"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "  #  state          bytes  blocks  type  name\n"
            "  1  complete        9000       2  mp3   three.mp3\n");

  std::filesystem::create_directory(Path("out"));
  Outcome copy = OnPlayer({"recover", "-o", "out"});
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_NE(copy.err.find("mpman: recovered 1 of 1 files to out\n"), std::string::npos) << copy.err;
  EXPECT_TRUE(Read("out/three.mp3") == songs_[2]);

  // A second run keeps the first copy and names its own after it.
  Write("out/three.mp3", "the user's own");
  EXPECT_EQ(OnPlayer({"-q", "recover", "-o", "out"}).status, 0);
  EXPECT_EQ(Read("out/three.mp3"), "the user's own");
  EXPECT_TRUE(Read("out/three-2.mp3") == songs_[2]);
  // The two entries are the user's own file and three-2.mp3; a leftover under any name would make
  // three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("out")), {}), 2)
      << "no temporary file is left";

  EXPECT_TRUE(Read("player.img") == image) << "recover wrote to the player";
}

TEST_F(MpmanRecover, AFileWhoseEntryMovedIsNamedByNumberAndTheJsonSaysSo) {
  // Row 1 has rows after it that move up when it goes, so the deleted file is named by number and
  // its name marked as not trusted. The content is still whole: 3 blocks for 20,000 bytes,
  // starting at block 4095.
  PutThreeAndRemove("1");
  Outcome list = OnPlayer({"recover", "--json"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\"scope\": \"deleted\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("{\"number\": 1, \"name\": \"recovered-01.mp3\", \"name_trusted\": "
                          "false, \"type\": \"mp3\", \"complete\": true, \"bytes\": 20000, "
                          "\"blocks\": 3, \"first_block\": 4095}"),
            std::string::npos)
      << list.out;
}

TEST_F(MpmanRecover, NothingDeletedFindsNothing) {
  ASSERT_EQ(OnPlayer({"-q", "put", "one.mp3", "two.bin", "three.mp3"}).status, 0);
  Outcome list = OnPlayer({"recover"});
  EXPECT_EQ(list.status, 0) << list.err;
  // An empty result is no error, for the list or for the copy. The 4,079 blocks are the medium's
  // 4,096 less 9 with file data (3 + 4 + 2), 6 for three entries at two directory blocks each, and
  // the 2 ahead of the first header block.
  EXPECT_EQ(list.out, "No deleted files found in the 4079 blocks read.\n");
  Outcome json = OnPlayer({"recover", "--json"});
  EXPECT_NE(json.out.find("\"files\": []"), std::string::npos) << json.out;
  std::filesystem::create_directory(Path("out"));
  Outcome copy = OnPlayer({"recover", "-o", "out"});
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_NE(copy.err.find("mpman: nothing copied to out\n"), std::string::npos) << copy.err;
  EXPECT_TRUE(std::filesystem::is_empty(Path("out")));
}

TEST_F(MpmanRecover, APartialFileIsCopiedOnlyWithPartialAndOnlyAsFarAsItGoes) {
  // These 41,060 bytes take six blocks, handed out downward from 4095 to 4090, so the fourth is
  // 4092. With its record erased the chain ends after three blocks, and 3 * 8192 = 24,576 bytes
  // can be copied.
  const std::string longSong = Pattern(5 * 8192 + 100, 4);
  Write("long.bin", longSong);
  ASSERT_EQ(OnPlayer({"-q", "put", "long.bin"}).status, 0);
  ASSERT_EQ(OnPlayer({"-q", "rm", "1"}).status, 0);
  EraseRecord(4092);  // its fourth block

  std::filesystem::create_directory(Path("out"));
  Outcome copy = OnPlayer({"recover", "-o", "out"});
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_NE(copy.out.find("  1  partial        24576       3  ext   long.bin\n"), std::string::npos)
      << copy.out;
  EXPECT_NE(copy.err.find("1 partial file not recovered; --partial recovers what is left"),
            std::string::npos)
      << copy.err;
  EXPECT_TRUE(std::filesystem::is_empty(Path("out")));

  Outcome partial = OnPlayer({"-q", "recover", "-o", "out", "--partial"});
  EXPECT_EQ(partial.status, 0) << partial.err;
  EXPECT_TRUE(Read("out/long-partial.bin") == longSong.substr(0, 3 * 8192));
}

TEST_F(MpmanRecover, AllFindsEveryFileOfARowWhoseListNamesNoBlock) {
  ASSERT_EQ(OnPlayer({"-q", "put", "one.mp3", "two.bin", "three.mp3"}).status, 0);
  // The first header block lists a block past any medium: that row is damaged, the others
  // read.
  {
    std::fstream image(Path("player.img"), std::ios::in | std::ios::out | std::ios::binary);
    image.seekp(2 * kBlockBytes + 4);
    image.write("\x7F\xFF", 2);
  }
  Outcome ls = OnPlayer({"ls", "--json"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_NE(ls.out.find("{\"row\": 1, \"name\": \"one.mp3\""), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("\"sound\": false}"), std::string::npos) << ls.out;

  std::filesystem::create_directory(Path("out"));
  Outcome all = OnPlayer({"-q", "recover", "--all", "-o", "out"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_TRUE(Read("out/one.mp3") == songs_[0]);
  EXPECT_TRUE(Read("out/two.bin") == songs_[1]);
  EXPECT_TRUE(Read("out/three.mp3") == songs_[2]);
}

// An order moves every row away from the header block its first data block records; the
// rows still list the chains, so the files come back under their rows' names.
TEST_F(MpmanRecover, AllNamesTheFilesOfRowsThatMovedByTheirRows) {
  ASSERT_EQ(OnPlayer({"-q", "put", "one.mp3", "two.bin", "three.mp3"}).status, 0);
  // Rows 3 and 2 go to the front, and one.mp3, not named here, ends as row 3, which the copy line
  // below confirms.
  ASSERT_EQ(OnPlayer({"-q", "order", "3", "2"}).status, 0);
  std::filesystem::create_directory(Path("out"));
  Outcome all = OnPlayer({"-q", "recover", "--all", "-o", "out"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out.find("name unknown"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("one.mp3 (ls row 3) -> out/one.mp3"), std::string::npos) << all.out;
  EXPECT_TRUE(Read("out/one.mp3") == songs_[0]);
  EXPECT_TRUE(Read("out/two.bin") == songs_[1]);
  EXPECT_TRUE(Read("out/three.mp3") == songs_[2]);
}

TEST_F(MpmanRecover, AllReadsWhatThereIsWhenTheMapOverstatesTheMedium) {
  ASSERT_EQ(OnPlayer({"-q", "put", "one.mp3", "two.bin", "three.mp3"}).status, 0);
  // Block 0 loses its end marker, so it seems to hold 8192 blocks, not 4096.
  {
    std::fstream image(Path("player.img"), std::ios::in | std::ios::out | std::ios::binary);
    // Erases the data of sectors 8 to 15, the second half of block 0. Of each sector's 528 bytes
    // 512 are written, so the spare bytes stay as they were.
    for (int sector = 8; sector < 16; ++sector) {
      image.seekp(sector * kSectorBytes);
      image.write(std::string(512, '\xFF').data(), 512);
    }
  }
  std::filesystem::create_directory(Path("out"));
  Outcome all = OnPlayer({"recover", "--all", "-o", "out"});
  EXPECT_EQ(all.status, 1) << "the scan did not reach the end it was told of";
  // The real medium ends at block 4095. The scan goes on into 4096 and gives up after 8 blocks
  // without an answer, the last being 4103. The files found below that point are still copied
  // whole.
  EXPECT_NE(all.err.find("mpman: the scan stopped at block 4103: "), std::string::npos) << all.err;
  EXPECT_EQ(all.err.find("could not be read"), std::string::npos) << all.err;
  EXPECT_TRUE(Read("out/one.mp3") == songs_[0]);
  EXPECT_TRUE(Read("out/two.bin") == songs_[1]);
  EXPECT_TRUE(Read("out/three.mp3") == songs_[2]);
}

TEST_F(MpmanRecover, CtrlCStopsAndLeavesNoFileBehind) {
  const std::string longSong = Pattern(2 * 1048576, 5);
  Write("long.bin", longSong);
  ASSERT_EQ(OnPlayer({"-q", "put", "long.bin"}).status, 0);
  ASSERT_EQ(OnPlayer({"-q", "rm", "1"}).status, 0);
  std::filesystem::create_directory(Path("out"));

  Child recover({folder_.path(), {}, ""},
                {"--port", "sim:player.img,busy=2000", "recover", "-o", "out"});
  // The copy's begin line, as a transfer's in a log.
  ASSERT_TRUE(recover.WaitForLine(
      [](const std::string& line) { return line.rfind("long.bin: 2,097,152 bytes", 0) == 0; }));
  recover.Signal(SIGINT);
  Outcome outcome = recover.Finish();
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_NE(outcome.err.find("mpman: recover cancelled after 0 of 1 files\n"), std::string::npos)
      << outcome.err;
  EXPECT_TRUE(std::filesystem::is_empty(Path("out")));
}

// In a log the scan and each copy have a begin and a done line, and no bar lines.
TEST_F(MpmanRecover, InALogEachPhaseHasItsBeginAndDoneLines) {
  Write("song.bin", Pattern(300000, 7));
  ASSERT_EQ(OnPlayer({"-q", "put", "song.bin"}).status, 0);
  ASSERT_EQ(OnPlayer({"-q", "rm", "1"}).status, 0);
  std::filesystem::create_directory(Path("out"));
  Outcome recover = OnPlayer({"recover", "-o", "out"});
  EXPECT_EQ(recover.status, 0) << recover.err;
  EXPECT_EQ(recover.err.rfind("reading the blocks no file holds...\n"
                              "reading the blocks no file holds: done in 0:",
                              0),
            0u)
      << recover.err;
  EXPECT_NE(recover.err.find("\nsong.bin: 300,000 bytes (300.0 kB)\nsong.bin: done, 300,000 "
                             "bytes (300.0 kB) in "),
            std::string::npos)
      << recover.err;
  EXPECT_EQ(recover.err.find(" %"), std::string::npos) << recover.err;
}

TEST_F(MpmanRecover, APlayerThatStopsAnsweringEndsTheScanWithItsReason) {
  ASSERT_EQ(OnPlayer({"-q", "put", "one.mp3"}).status, 0);
  // The probe and the directory read are answered, a few blocks of the scan too.
  Outcome scan = OnPlayer({"recover"}, ",failfrom=60");
  // The list is still printed for the blocks that were read, but the status is 1 because the scan
  // did not reach its end. The pattern leaves the block numbers open and fixes the run of 8
  // unanswered blocks.
  EXPECT_EQ(scan.status, 1);
  EXPECT_NE(scan.out.find("No deleted files found in the "), std::string::npos) << scan.out;
  EXPECT_TRUE(std::regex_search(
      scan.err, std::regex("mpman: the scan stopped at block [0-9]+: no answer for 8 blocks in a "
                           "row \\(up to block [0-9]+\\), the player stopped answering; the "
                           "files listed are those found below it\n")))
      << scan.err;
}

// The scan reads each block once. A glitch on the wire (one byte of one reading wrong, the
// flash right) in any field of any record of the deleted file's blocks lists nothing other
// than the fault-free scan does, and the copy is the file byte for byte: the records that
// decide the chains are read again, and the copy reads every block verified.
TEST_F(MpmanRecover, AByteReadWrongOnceNeitherListsNorCopiesAWrongFile) {
  // one.mp3: blocks 4095 (first), 4094 and 4093 (last); its name went with the rows that moved.
  PutThreeAndRemove("1");
  const Outcome clean = OnPlayer({"recover"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_NE(clean.out.find("complete       20000       3  mp3   recovered-01.mp3"),
            std::string::npos)
      << clean.out;
  // Of sector 0's 528 bytes, the record's: tag, index, previous, this block, next, bytes.
  const int kRecordBytes[] = {512, 517, 519, 521, 523, 525};
  int run = 0;
  for (const int block : {4095, 4094, 4093}) {
    for (const int at : kRecordBytes) {
      const std::string fault =
          ",rwrong=" + std::to_string(block) + ",rwrongat=" + std::to_string(at);
      SCOPED_TRACE(fault);
      const Outcome list = OnPlayer({"recover"}, fault);
      EXPECT_EQ(list.status, 0) << list.err;
      EXPECT_EQ(list.out, clean.out);
      const std::string out = "out" + std::to_string(++run);
      std::filesystem::create_directory(Path(out));
      const Outcome copy = OnPlayer({"-q", "recover", "-o", out}, fault);
      EXPECT_EQ(copy.status, 0) << copy.err;
      EXPECT_TRUE(Read(out + "/recovered-01.mp3") == songs_[0]);
    }
  }
}

TEST_F(MpmanRecover, HelpAndUsageErrors) {
  Outcome help = OnPlayer({"recover", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: mpman recover [OPTIONS]"), std::string::npos) << help.out;
  Outcome both = OnPlayer({"recover", "--deleted", "--all"});
  // Status 2 marks a command that cannot be carried out as given, apart from the 1 of a run that
  // began and failed. A missing output folder counts as such and is not created.
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "mpman: --deleted and --all cannot go together (mpman recover --help)\n");
  Outcome missing = OnPlayer({"recover", "-o", "no-such-folder"});
  EXPECT_EQ(missing.status, 2) << missing.err;
}

}  // namespace
}  // namespace mpman::cli::test
