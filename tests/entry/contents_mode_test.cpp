// Contents mode end to end: the dialog driven by the recording UI's script, the player's
// image and the downloaded PC files read back afterwards.
#include <filesystem>
#include <string>
#include <vector>

#include "entry/process_state.h"
#include "tests/entry/entry_fixture.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"

namespace mpman::test {
namespace {

using Ui = RecordingUi;

class ContentsModeTest : public EntryTest {
 protected:
  int ShowContents(RecordingUi& ui) { return Feed(ui, nullptr, 1); }
  // Where a download of name lands: the folder setting, its backslash, the name.
  static std::string Downloaded(const std::string& name) { return downloadFolder + name; }
};

TEST_F(ContentsModeTest, DeletingRows020305KeepsTheOtherRowsAndShowsFiguresAfterEach) {
  // 1 MB of blocks each: every deletion moves "Used:" and "Remain.:" by 1 MB.
  SeedChains({{"a", 128}, {"b", 128}, {"c", 128}, {"d", 128}, {"e", 128}, {"f", 128}});
  UsePlayer();
  RecordingUi ui;
  ui.ScriptContents({Ui::Select({1, 2, 4}), Ui::Command(ids::kDelete), Ui::Command(ids::kOk)});

  EXPECT_EQ(ShowContents(ui), 1);

  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(ui.TabStops(ui.lastContents()), (std::vector<int>{0, 20, 30}));
  EXPECT_EQ(ui.HorizontalExtent(ui.lastContents()), 1000);
  EXPECT_EQ(ui.Rows(ui.lastContents()),
            (std::vector<std::string>{"01\t1048476  Byt. a", "04\t1048473  Byt. d",
                                      "06\t1048471  Byt. f"}));
  // r = pk - k: rows 1, 2 - 1 and 4 - 2.
  EXPECT_EQ(ui.Lines("ListDeleteString"),
            (std::vector<std::string>{"ListDeleteString 1004 1", "ListDeleteString 1004 1",
                                      "ListDeleteString 1004 2"}));
  // Used: 2 reserved, 12 directory and 768 data blocks at first; each deletion frees 128.
  EXPECT_EQ(ui.Lines("SetControlText 1005"),
            std::vector<std::string>(4, "SetControlText 1005 '32 MB'"));
  EXPECT_EQ(ui.Lines("SetControlText 1006"),
            (std::vector<std::string>{"SetControlText 1006 '6 MB'", "SetControlText 1006 '5 MB'",
                                      "SetControlText 1006 '4 MB'", "SetControlText 1006 '3 MB'"}));
  EXPECT_EQ(
      ui.Lines("SetControlText 1007"),
      (std::vector<std::string>{"SetControlText 1007 '25 MB'", "SetControlText 1007 '26 MB'",
                                "SetControlText 1007 '27 MB'", "SetControlText 1007 '28 MB'"}));
  // One directory write, at the end of the command: "a" stays at row 1 and keeps its blocks;
  // rows 2 and 3 take "d" and "f".
  EXPECT_EQ(ports_.WrittenBlocks(), (std::vector<int>{4, 5, 6, 7, 0}));
  EXPECT_EQ(ReadPlayer().Names(), (std::vector<std::string>{"a", "d", "f"}));
}

// No rows, the figures shown; Delete with nothing selected still writes the directory back,
// which sends nothing, since every block already holds what it would be written with;
// Download with nothing selected clears the cancel flag and does nothing else.
TEST_F(ContentsModeTest, EmptyPlayerWithNothingSelected) {
  CreatePlayer("blocks=4096");
  UsePlayer();
  RecordingUi ui;
  ui.ScriptContents(
      {Ui::Command(ids::kDownload), Ui::Command(ids::kDelete), Ui::Command(ids::kOk)});
  cancelRequested = 1;

  EXPECT_EQ(ShowContents(ui), 1);

  EXPECT_TRUE(ui.messages().empty());
  EXPECT_TRUE(ui.Rows(ui.lastContents()).empty());
  EXPECT_EQ(ui.Text(ui.lastContents(), ids::kAvailFigure), "32 MB");
  EXPECT_EQ(ui.Text(ui.lastContents(), ids::kUsedFigure), "0 MB");
  EXPECT_EQ(ui.Text(ui.lastContents(), ids::kRemainFigure), "31 MB");
  EXPECT_EQ(cancelRequested, 0);
  EXPECT_EQ(ui.progressWindowsCreated(), 0);
  EXPECT_EQ(ui.Count("EnableWindow"), 0);
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
}

// A failed directory write after Delete is the dialog's message and leaves it open; a dialog
// that cannot be shown is the host window's, and the call still succeeds.
TEST_F(ContentsModeTest, DialogFailuresNameTheirOwner) {
  struct Case {
    const char* what;
    const char* options;
    bool refuseDialog;
    const char* text;
    bool ownedByHost;
  };
  const Case cases[] = {
      {"directory write fails", ",wfault=1", false,
       "tx directory failed, too many retries for tx block\n", false},
      {"dialog cannot be shown", "", true, "Can't open info dialog", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(image().c_str());
    // One file to delete: a directory write that changes nothing sends no block at all.
    SeedFiles({WritePcFile("a.txt", 9000, 1)});
    UsePlayer(c.options);
    RecordingUi ui;
    ui.RefuseContentsDialog(c.refuseDialog);
    ui.ScriptContents({Ui::Select({0}), Ui::Command(ids::kDelete), Ui::Command(ids::kOk)});

    EXPECT_EQ(ShowContents(ui), 1);

    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, c.text);
    EXPECT_EQ(ui.messages()[0].owner, c.ownedByHost ? ui.host() : ui.lastContents());
    EXPECT_EQ(ui.messages()[0].caption, "VORNEX Error");
    EXPECT_TRUE(ui.misuse().empty());
    if (!c.ownedByHost) {
      // Still open after the message: the OK that follows is what ends it.
      const std::vector<std::string> end(ui.log().end() - 2, ui.log().end());
      EXPECT_EQ(end, (std::vector<std::string>{"OnCommand 1", "EndDialog 0"}));
    }
  }
}

// A Delete whose directory write fails while the player still answers: reading it back shows
// the old directory, so the dialog lists every row again, and a Download that follows copies
// the entry its row names, not the one after it.
TEST_F(ContentsModeTest, AFailedDeleteListsTheRowsThePlayerStillHolds) {
  const std::vector<std::string> files = {WritePcFile("in/a.txt", 9000, 1),
                                          WritePcFile("in/b.txt", 9001, 2),
                                          WritePcFile("in/c.txt", 9002, 3)};
  SeedFiles(files);
  // From the first block the delete writes (row 1's header), no write is taken.
  UsePlayer(",wfail=2", Path("dl"));
  RecordingUi ui;
  ui.ScriptContents({Ui::Select({0}), Ui::Command(ids::kDelete), Ui::Select({1}),
                     Ui::Command(ids::kDownload), Ui::Command(ids::kOk)});

  EXPECT_EQ(ShowContents(ui), 1);

  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "tx directory failed, too many retries for tx block\n");
  EXPECT_EQ(ui.Rows(ui.lastContents()),
            (std::vector<std::string>{"01\t9000     Byt. a.txt", "02\t9001     Byt. b.txt",
                                      "03\t9002     Byt. c.txt"}));
  EXPECT_TRUE(ReadPcFile(Downloaded("b.txt")) == ReadPcFile(files[1]));
  EXPECT_FALSE(std::filesystem::exists(Downloaded("c.txt")));
  EXPECT_EQ(ReadPlayer().Names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(ContentsModeTest, DownloadAfterDeleteTakesTheEntriesOfTheSelectedRows) {
  const std::vector<std::string> files = {
      WritePcFile("in/a.txt", 9000, 1), WritePcFile("in/b.txt", 9001, 2),
      WritePcFile("in/c.txt", 9002, 3), WritePcFile("in/d.txt", 9003, 4)};
  SeedFiles(files);
  UsePlayer("", Path("dl"));
  RecordingUi ui;
  // After b goes, rows 1 and 2 show c and d; positions 1 and 2 held b and c before.
  ui.ScriptContents({Ui::Select({1}), Ui::Command(ids::kDelete), Ui::Select({1, 2}),
                     Ui::Command(ids::kDownload), Ui::Command(ids::kOk)});

  EXPECT_EQ(ShowContents(ui), 1);

  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(ui.Rows(ui.lastContents()),
            (std::vector<std::string>{"01\t9000     Byt. a.txt", "03\t9002     Byt. c.txt",
                                      "04\t9003     Byt. d.txt"}));
  EXPECT_TRUE(ReadPcFile(Downloaded("c.txt")) == ReadPcFile(files[2]));
  EXPECT_TRUE(ReadPcFile(Downloaded("d.txt")) == ReadPcFile(files[3]));
  EXPECT_FALSE(std::filesystem::exists(Downloaded("b.txt")));
  EXPECT_FALSE(std::filesystem::exists(Downloaded("a.txt")));
  EXPECT_EQ(
      ui.Lines("SetControlText 1199"),
      (std::vector<std::string>{"SetControlText 1199 'c.txt'", "SetControlText 1199 'd.txt'"}));
  EXPECT_EQ(ui.Lines("EnableWindow"),
            (std::vector<std::string>{"EnableWindow contents1 0", "EnableWindow contents1 1"}));
  EXPECT_EQ(ReadPlayer().Names(), (std::vector<std::string>{"a.txt", "c.txt", "d.txt"}));
}

// Two files of one name (uploaded from two folders): Delete and Download act on the entry of
// the selected row, not on the first entry of that name.
TEST_F(ContentsModeTest, TwoFilesOfOneNameAreTakenByTheirRows) {
  const std::string first = WritePcFile("x/song.mp3", 9000, 1);
  const std::string second = WritePcFile("y/song.mp3", 5000, 2);
  SeedFiles({first, second, WritePcFile("z/other.txt", 100, 3)});
  UsePlayer("", Path("dl"));
  RecordingUi ui;
  ui.ScriptContents({Ui::Select({1}), Ui::Command(ids::kDownload), Ui::Select({1}),
                     Ui::Command(ids::kDelete), Ui::Command(ids::kCancel)});

  EXPECT_EQ(ShowContents(ui), 1);

  EXPECT_TRUE(ui.messages().empty());
  EXPECT_TRUE(ReadPcFile(Downloaded("song.mp3")) == ReadPcFile(second));
  EXPECT_EQ(ui.Rows(ui.lastContents()), (std::vector<std::string>{"01\t9000     Byt. song.mp3",
                                                                  "03\t100      Byt. other.txt"}));
  StoredPlayer player = ReadPlayer();
  ASSERT_EQ(player.Names(), (std::vector<std::string>{"song.mp3", "other.txt"}));
  EXPECT_EQ(player.entries[0].size, 9000);
  EXPECT_TRUE(player.entries[0].data == ReadPcFile(first));
}

// Of two selected rows that would be one PC file, the first is downloaded and the later one
// refused on its own with its message: the rows between and after them go on. Windows
// folders ignore case, so names that differ only in it are one file.
TEST_F(ContentsModeTest, ALaterRowOfAnEarlierRowsFileNameIsRefusedAlone) {
  struct Case {
    const char* first;
    const char* later;
    std::string text;
  };
  const Case cases[] = {
      {"x/song.mp3", "y/song.mp3",
       "rx file failed, row 03 would be saved as 'song.mp3' over the copy of row 01 just made; "
       "select it alone to download it over that copy\n"},
      {"x/Song.MP3", "y/song.mp3",
       "rx file failed, row 03 would be saved as 'song.mp3' over the copy of row 01 just made; "
       "select it alone to download it over that copy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // A fresh player each time: a missing image is created formatted.
    std::filesystem::remove(image());
    for (const char* name : {"song.mp3", "Song.MP3", "other.txt"}) {
      std::filesystem::remove(Downloaded(name));
    }
    const std::string first = WritePcFile(c.first, 9000, 1);
    const std::string other = WritePcFile("z/other.txt", 100, 3);
    const std::string later = WritePcFile(c.later, 5000, 2);
    SeedFiles({first, other, later});
    UsePlayer("", Path("dl"));
    RecordingUi ui;
    ui.ScriptContents({Ui::Select({0, 1, 2}), Ui::Command(ids::kDownload), Ui::Command(ids::kOk)});

    EXPECT_EQ(ShowContents(ui), 1);

    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, c.text);
    EXPECT_EQ(ui.messages()[0].owner, ui.lastContents());
    const std::string firstName = std::filesystem::path(c.first).filename().string();
    EXPECT_TRUE(ReadPcFile(Downloaded(firstName)) == ReadPcFile(first));
    EXPECT_TRUE(ReadPcFile(Downloaded("other.txt")) == ReadPcFile(other));
    EXPECT_FALSE(std::filesystem::exists(Downloaded(firstName + ".part")));
    // The refusal comes while the progress window is open; the dialog is enabled after it.
    auto at = [&](const std::string& start) {
      const auto& log = ui.log();
      for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind(start, 0) == 0) return i;
      }
      return log.size();
    };
    EXPECT_LT(at("ShowMessage"), at("DestroyWindow progress"));
    EXPECT_EQ(ui.Lines("EnableWindow").back(), "EnableWindow contents1 1");
  }
}

TEST_F(ContentsModeTest, CancelDuringSecondDownloadStopsSilently) {
  const std::vector<std::string> files = {WritePcFile("in/a.txt", 10000, 1),
                                          WritePcFile("in/b.txt", 10000, 2),
                                          WritePcFile("in/c.txt", 10000, 3)};
  SeedFiles(files);
  UsePlayer("", Path("dl"));
  RecordingUi ui;
  // Two blocks an entry, one pump before each: pump 4 comes before b.txt's second block.
  ui.CancelAtPump(4);
  ui.ScriptContents({Ui::Select({0, 1, 2}), Ui::Command(ids::kDownload), Ui::Command(ids::kOk)});

  EXPECT_EQ(ShowContents(ui), 1);

  EXPECT_TRUE(ui.messages().empty());
  EXPECT_TRUE(ReadPcFile(Downloaded("a.txt")) == ReadPcFile(files[0]));
  // The cancelled copy leaves nothing, under its name or beside it.
  EXPECT_FALSE(std::filesystem::exists(Downloaded("b.txt")));
  EXPECT_FALSE(std::filesystem::exists(Downloaded("b.txt.part")));
  EXPECT_FALSE(std::filesystem::exists(Downloaded("c.txt")));
  EXPECT_EQ(ui.progressWindowsCreated(), 1);
  EXPECT_FALSE(ui.Exists(ui.lastProgress()));
  EXPECT_EQ(ui.Lines("EnableWindow"),
            (std::vector<std::string>{"EnableWindow contents1 0", "EnableWindow contents1 1"}));
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
}

// The progress window is gone before the message, which the dialog owns; the dialog is
// enabled again after it, and the rows after the failing one are not tried.
TEST_F(ContentsModeTest, DownloadFolderThatCannotBeWrittenIsReportedByTheDialog) {
  SeedFiles({WritePcFile("in/a.txt", 9000, 1), WritePcFile("in/b.txt", 9000, 2)});
  UsePlayer("", Path("missing/folder"));
  RecordingUi ui;
  ui.ScriptContents({Ui::Select({0, 1}), Ui::Command(ids::kDownload), Ui::Command(ids::kOk)});

  EXPECT_EQ(ShowContents(ui), 1);

  ASSERT_EQ(ui.messages().size(), 1u);
  // The folder is named, cut with "..." where the whole text would not fit.
  const std::string& text = ui.messages()[0].text;
  EXPECT_TRUE(text.starts_with("rx file failed, download folder '" + Path("").substr(0, 20)))
      << text;
  EXPECT_TRUE(text.ends_with("' does not exist\n")) << text;
  EXPECT_EQ(ui.messages()[0].owner, ui.lastContents());
  std::vector<std::string> order;
  for (const std::string& line : ui.log()) {
    if (line.rfind("DestroyWindow", 0) == 0 || line.rfind("ShowMessage", 0) == 0 ||
        line.rfind("EnableWindow", 0) == 0 || line.rfind("SetControlText 1199", 0) == 0) {
      order.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"EnableWindow contents1", "SetControlText 1199",
                                             "DestroyWindow progress1", "ShowMessage contents1",
                                             "EnableWindow contents1"}));
  EXPECT_EQ(ui.Lines("EnableWindow").back(), "EnableWindow contents1 1");
  EXPECT_TRUE(ui.misuse().empty());
}

}  // namespace
}  // namespace mpman::test
