// Upload mode end to end: the host's list box and records in, the player's image out.
#include <algorithm>
#include <string>
#include <vector>

#include "entry/process_state.h"
#include "player/player_session.h"
#include "sim/sim_player.h"
#include "tests/entry/entry_fixture.h"

namespace mpman::test {
namespace {

// "bad=first+...+last": bad blocks make a new player report that many more blocks used.
std::string BadBlocks(int first, int last) {
  std::string option = "bad=";
  for (int b = first; b <= last; ++b) {
    if (b != first) option += "+";
    option += std::to_string(b);
  }
  return option;
}

bool IsDirectoryBlock(int block) {
  return block == 0 || (block >= 2 && block <= 129);
}

int DirectoryWrites(const SimPorts& ports) {
  int n = 0;
  for (int block : ports.WrittenBlocks()) n += IsDirectoryBlock(block) ? 1 : 0;
  return n;
}

class UploadModeTest : public EntryTest {};

TEST_F(UploadModeTest, EmptyListWritesTheDirectoryBackUnchanged) {
  SeedFiles({WritePcFile("a.txt", 9000, 1), WritePcFile("b.mp3", 20000, 2)});
  const std::string before = DirectoryBytes();
  UsePlayer();
  RecordingUi ui;

  EXPECT_EQ(Upload(ui, {}), 1);

  // Nothing: block 0 and the entries' blocks already hold what they would be written with.
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
  EXPECT_TRUE(DirectoryBytes() == before);
  EXPECT_TRUE(ui.messages().empty());
  EXPECT_FALSE(ui.Exists(ui.lastProgress()));
}

// Without its window the job does not start: no message, no port opened, no player touched.
TEST_F(UploadModeTest, NoProgressWindowMeansNothingHappens) {
  UsePlayer();
  RecordingUi ui;
  ui.RefuseProgressWindow();

  EXPECT_EQ(Upload(ui, {WritePcFile("a.txt", 9000, 1)}), 0);

  EXPECT_TRUE(ui.messages().empty());
  EXPECT_TRUE(ports_.devices.empty());
  EXPECT_EQ(ui.Count("HostList"), 0);
}

TEST_F(UploadModeTest, ThreeFilesAreUploadedWithTheirFiguresAddedUp) {
  // 125 bad blocks and the two reserved ones: 1040384 bytes used, 8192 short of 1 MB.
  CreatePlayer("blocks=4096," + BadBlocks(130, 254));
  const std::vector<std::string> files = {WritePcFile("in/a.txt", 100, 1),
                                          WritePcFile("in/b.mp3", 8100, 2),
                                          WritePcFile("in/c.bin", 5000, 3)};
  UsePlayer();
  RecordingUi ui;

  EXPECT_EQ(Upload(ui, files, {"A", "B", "C"}), 1);

  EXPECT_TRUE(ui.messages().empty());
  // Plain bytes, not blocks: 100 bytes leave the figure at 0 MB, 100 + 8100 bytes reach 1 MB.
  EXPECT_EQ(ui.Lines("SetControlText 1000"),
            std::vector<std::string>(3, "SetControlText 1000 '32 MB'"));
  EXPECT_EQ(ui.Lines("SetControlText 1001"),
            (std::vector<std::string>{"SetControlText 1001 '0 MB'", "SetControlText 1001 '0 MB'",
                                      "SetControlText 1001 '1 MB'"}));
  EXPECT_EQ(ui.Lines("SetControlText 1002"),
            (std::vector<std::string>{"SetControlText 1002 '31 MB'", "SetControlText 1002 '31 MB'",
                                      "SetControlText 1002 '30 MB'"}));
  EXPECT_EQ(ui.Lines("SetControlText 1003"),
            (std::vector<std::string>{"SetControlText 1003 '0'", "SetControlText 1003 '1'",
                                      "SetControlText 1003 '2'"}));
  EXPECT_EQ(ui.Lines("SetControlText 1199"),
            (std::vector<std::string>{"SetControlText 1199 'A'", "SetControlText 1199 'B'",
                                      "SetControlText 1199 'C'"}));
  EXPECT_EQ(ui.Lines("SetBarRange"), std::vector<std::string>(3, "SetBarRange 0 100"));

  StoredPlayer player = ReadPlayer();
  ASSERT_EQ(player.Names(), (std::vector<std::string>{"a.txt", "b.mp3", "c.bin"}));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(player.entries[i].data == ReadPcFile(files[i])) << files[i];
  }
  EXPECT_FALSE(player.entries[0].isMp3);
  EXPECT_TRUE(player.entries[1].isMp3);
}

// A file that cannot be opened and an empty one are refused alike, after the window has
// shown the figures and the item, and before anything reaches the player.
TEST_F(UploadModeTest, UnreadableAndEmptyFilesAreRefusedBeforeAnyUpload) {
  SeedFiles({WritePcFile("old.txt", 9000, 1)});
  const std::string before = DirectoryBytes();
  UsePlayer();
  const std::string good = WritePcFile("good.txt", 9000, 2);
  for (const std::string& bad : {Path("missing.mp3"), WritePcFile("empty.mp3", 0, 3)}) {
    SCOPED_TRACE(bad);
    RecordingUi ui;
    EXPECT_EQ(Upload(ui, {bad, good}, {"first", "second"}), 0);

    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "unable to open '" + bad + "' for read");
    EXPECT_EQ(ui.messages()[0].owner, ui.host());
    EXPECT_EQ(ui.Text(ui.lastProgress(), 1199), "first");
    EXPECT_EQ(ui.Text(ui.lastProgress(), 1003), "1");
    EXPECT_EQ(ui.Count("DestroyWindow progress1"), 1);
    const auto& log = ui.log();
    EXPECT_LT(std::find(log.begin(), log.end(), "DestroyWindow progress1"),
              std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.rfind("ShowMessage", 0) == 0; }));
  }
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
  EXPECT_TRUE(DirectoryBytes() == before);
}

// An order whose directory write was cut short leaves a whole file's blocks marked used and
// listed by no row. The upload would free them and store the new file over them; it is
// refused before anything is written, in its box, and the player stays as it was.
TEST_F(UploadModeTest, AnUploadOntoADirectoryThatIsNotSoundIsRefusedWholly) {
  SeedFiles({WritePcFile("a.mp3", 50000, 1), WritePcFile("b.txt", 9000, 2),
             WritePcFile("c.mp3", 20000, 3)});
  {
    sim::SimOptions options;
    std::string error;
    ASSERT_TRUE(sim::ParseSimOptions("sim:" + image() + ",wcut=4", &options, &error)) << error;
    auto port = sim::SimPlayer::Create(options, &error);
    ASSERT_NE(port, nullptr) << error;
    player::PlayerSession session(*port, clock_);
    ASSERT_TRUE(session.Open().ok());
    ASSERT_TRUE(session.Reorder({1, 2, 0}).IsDirectoryWriteFailed());
  }
  const std::string before = ReadPcFile(image());
  UsePlayer();
  RecordingUi ui;

  EXPECT_EQ(Upload(ui, {WritePcFile("new.mp3", 60000, 4)}), 0);

  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text,
            "upload refused, the directory is not sound (blocks 4089 to 4095 are marked used but "
            "no file holds them (7 blocks)), nothing was stored\n");
  EXPECT_EQ(ui.messages()[0].owner, ui.host());
  EXPECT_EQ(ui.Count("DestroyWindow progress1"), 1);
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
  EXPECT_TRUE(ReadPcFile(image()) == before);
}

TEST_F(UploadModeTest, SixtyFifthEntryStopsTheRunAndNamesTheItem) {
  std::vector<std::pair<std::string, int>> entries;
  for (int i = 0; i < 63; ++i) entries.push_back({"old" + std::to_string(i), 1});
  SeedChains(entries);
  UsePlayer();
  RecordingUi ui;

  EXPECT_EQ(Upload(ui, {WritePcFile("one.txt", 9000, 1), WritePcFile("two.txt", 9000, 2)},
                   {"First song", "Second song"}),
            0);

  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text,
            "entry 'Second song' exceed's maximum directory entry count for device\n");
  // The first file's blocks went to the player, but the directory was not written.
  EXPECT_FALSE(ports_.WrittenBlocks().empty());
  EXPECT_EQ(DirectoryWrites(ports_), 0);
  StoredPlayer player = ReadPlayer();
  EXPECT_EQ(player.entries.size(), 63u);
  EXPECT_EQ(player.entries.back().name, "old62");
}

// 8 MB available, 7 MB used: a 2 MB file is refused by the memory check before any upload;
// one that fills the player exactly passes it and is refused by the upload's own block
// check instead.
TEST_F(UploadModeTest, MemoryCheckCountsAvailableAgainstUsedBytes) {
  CreatePlayer("blocks=1024," + BadBlocks(130, 1023));
  UsePlayer();
  const std::string big = WritePcFile("big.mp3", 2 * 1048576, 1);
  const std::string exact = WritePcFile("exact.mp3", 1048576, 2);
  {
    RecordingUi ui;
    EXPECT_EQ(Upload(ui, {big}), 0);
    EXPECT_EQ(ui.Text(ui.lastProgress(), 1000), "8 MB");
    EXPECT_EQ(ui.Text(ui.lastProgress(), 1001), "7 MB");
    EXPECT_EQ(ui.Text(ui.lastProgress(), 1002), "1 MB");
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "entry '" + big + "' exceed's memory capacity of device");
  }
  {
    RecordingUi ui;
    EXPECT_EQ(Upload(ui, {exact}), 0);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text,
              "upload file failed, not enough memory on device to upload '" + exact + "'\n");
  }
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
  EXPECT_TRUE(ReadPlayer().entries.empty());
}

// On a full directory whose player has little room left, each item meets the first check
// that refuses it: the file's size, then the memory, then the entry count.
TEST_F(UploadModeTest, ChecksOfAnItemRunInTheirOrder) {
  CreatePlayer("blocks=1024," + BadBlocks(300, 1023));
  std::vector<std::pair<std::string, int>> entries;
  for (int i = 0; i < 64; ++i) entries.push_back({"old" + std::to_string(i), 1});
  SeedChains(entries);
  UsePlayer();
  const std::string missing = Path("missing.mp3");
  const std::string big = WritePcFile("big.mp3", 2 * 1048576, 1);
  const std::string small = WritePcFile("small.txt", 9000, 2);
  const std::pair<std::string, std::string> cases[] = {
      {missing, "unable to open '" + missing + "' for read"},
      {big, "entry '" + big + "' exceed's memory capacity of device"},
      {small, "entry 'Item' exceed's maximum directory entry count for device\n"},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    RecordingUi ui;
    EXPECT_EQ(Upload(ui, {path}, {"Item"}), 0);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, text);
  }
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
}

TEST_F(UploadModeTest, CancelDuringSecondFileLeavesStoredDirectoryAsItWas) {
  SeedFiles({WritePcFile("old.txt", 9000, 1)});
  const std::string before = DirectoryBytes();
  UsePlayer();
  RecordingUi ui;
  // Two blocks a file, one pump before each: pump 4 comes before the second file's last block.
  ui.CancelAtPump(4);

  EXPECT_EQ(Upload(ui, {WritePcFile("a.txt", 10000, 2), WritePcFile("b.txt", 10000, 3),
                        WritePcFile("c.txt", 10000, 4)}),
            0);

  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "upload file failed, operation interrupted\n");
  EXPECT_EQ(ui.messages()[0].owner, ui.host());
  EXPECT_EQ(ui.Count("SetControlText 1199"), 2);  // the third file was never begun
  EXPECT_EQ(ports_.WrittenBlocks().size(), 3u);   // a.txt's two blocks, b.txt's first
  EXPECT_EQ(DirectoryWrites(ports_), 0);
  EXPECT_TRUE(DirectoryBytes() == before);
  EXPECT_EQ(ReadPlayer().Names(), std::vector<std::string>{"old.txt"});
}

}  // namespace
}  // namespace mpman::test
