// Initialize mode end to end: the format under the progress window and the directory write
// after it.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/entry/entry_fixture.h"
#include "ui/progress_window.h"

namespace mpman::test {
namespace {

class InitializeModeTest : public EntryTest {
 protected:
  int Initialize(RecordingUi& ui) { return Feed(ui, nullptr, 2); }
  // The window and message calls of the log, in order.
  static std::vector<std::string> WindowCalls(const RecordingUi& ui) {
    std::vector<std::string> calls;
    for (const std::string& line : ui.log()) {
      if (line.rfind("CreateProgressWindow", 0) == 0 || line.rfind("DestroyWindow", 0) == 0 ||
          line.rfind("ShowMessage", 0) == 0) {
        calls.push_back(line);
      }
    }
    return calls;
  }
};

TEST_F(InitializeModeTest, CancelLeftOverFromAnEarlierCallHasNoEffect) {
  SeedFiles({WritePcFile("a.txt", 9000, 1), WritePcFile("b.txt", 9000, 2)});
  UsePlayer();
  RecordingUi ui;
  ui.CancelAtPump(1);
  EXPECT_EQ(Upload(ui, {WritePcFile("c.txt", 9000, 3)}), 0);
  ASSERT_EQ(cancelRequested, 1);
  const std::size_t shown = ui.messages().size();

  EXPECT_EQ(Initialize(ui), 1);

  EXPECT_EQ(ui.messages().size(), shown);
  EXPECT_EQ(ports_.Count(0x43), 1);
  EXPECT_EQ(ports_.WrittenBlocks(), std::vector<int>{0});  // the empty directory
  StoredPlayer player = ReadPlayer();
  EXPECT_TRUE(player.entries.empty());
  EXPECT_EQ(player.usedBlocks, 2);
}

// The message comes while the window is still open, with the code the preparation left,
// 0; the window goes when the box has been closed. A corrupt player's cancelled format is
// reported the same way: the format's failure, not the directory's.
TEST_F(InitializeModeTest, CancelDuringTheFormatIsReportedAndWritesNothing) {
  for (const bool corrupt : {false, true}) {
    SCOPED_TRACE(corrupt ? "corrupt directory" : "sound directory");
    std::remove(image().c_str());
    ports_.commands.clear();
    SeedFiles({WritePcFile("a.txt", 9000, 1)});
    if (corrupt) CorruptDirectory();
    UsePlayer(",format=30");  // the test calendar stands still: only the cancel ends the wait
    RecordingUi ui;
    ui.CancelAtPump(3);

    EXPECT_EQ(Initialize(ui), 0);

    EXPECT_EQ(WindowCalls(ui),
              (std::vector<std::string>{
                  "CreateProgressWindow host -> progress1",
                  "ShowMessage host 'Initialize failed with retcode 0' 'VORNEX Error'",
                  "DestroyWindow progress1"}));
    EXPECT_EQ(ports_.Count(0x43), 1);
    EXPECT_TRUE(ports_.WrittenBlocks().empty());
  }
}

TEST_F(InitializeModeTest, NoProgressWindowMeansNoFormatAndTheOldDirectoryWrittenBack) {
  SeedFiles({WritePcFile("a.txt", 9000, 1), WritePcFile("b.mp3", 9000, 2)});
  const std::string before = DirectoryBytes();
  UsePlayer();
  RecordingUi ui;
  ui.RefuseProgressWindow();

  EXPECT_EQ(Initialize(ui), 1);

  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(ports_.Count(0x43), 0);
  // Nothing: block 0 and the entries' blocks already hold what they would be written with.
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
  EXPECT_TRUE(DirectoryBytes() == before);
  EXPECT_EQ(ReadPlayer().Names(), (std::vector<std::string>{"a.txt", "b.mp3"}));
}

// Every block write of this player stores a wrong byte: the format and the read after it
// succeed, the directory write does not (code 6 after its retries). The window is gone by
// then.
TEST_F(InitializeModeTest, FormatSucceedsButTheDirectoryWriteFails) {
  SeedFiles({WritePcFile("a.txt", 9000, 1)});
  UsePlayer(",wfault=1");
  RecordingUi ui;

  EXPECT_EQ(Initialize(ui), 0);

  EXPECT_EQ(WindowCalls(ui),
            (std::vector<std::string>{
                "CreateProgressWindow host -> progress1", "DestroyWindow progress1",
                "ShowMessage host 'TxDirectory failed with retcode 6' 'VORNEX Error'"}));
  EXPECT_EQ(ports_.Count(0x43), 1);
  EXPECT_EQ(ports_.WrittenBlocks(), std::vector<int>(8, 0));  // block 0, 8 attempts
}

// A directory that reads as corrupt (code 8, whose message recommends initialization) is
// formatted; a player that stops answering during the read (code 7) and one that is absent
// are not. Without the window a corrupt directory is neither formatted nor written back.
TEST_F(InitializeModeTest, ACorruptDirectoryIsFormattedAndASilentPlayerIsNot) {
  struct Case {
    const char* what;
    bool corrupt;
    const char* options;
    bool window;
    int result;
    std::vector<std::string> calls;
    bool formatted;
  };
  const std::string box = "' 'VORNEX Error'";
  const Case cases[] = {
      {"corrupt",
       true,
       "",
       true,
       1,
       {"CreateProgressWindow host -> progress1", "DestroyWindow progress1"},
       true},
      {"corrupt, no window",
       true,
       "",
       false,
       0,
       {"CreateProgressWindow host -> refused",
        "ShowMessage host 'Rx32KBlock failed with retcode 8" + box},
       false},
      // Command 1 is the probe, 2 and 3 block 0's two readings: the second gets no answer.
      {"silent during the read",
       false,
       ",failfrom=3",
       true,
       0,
       {"ShowMessage host 'Rx32KBlock failed with retcode 7" + box},
       false},
      {"absent", false, ",absent=1", true, 0, {"ShowMessage host 'MPMan not found" + box}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(image().c_str());
    ports_.commands.clear();
    SeedFiles({WritePcFile("a.txt", 9000, 1), WritePcFile("b.mp3", 9000, 2)});
    if (c.corrupt) CorruptDirectory();
    const std::string before = ReadPcFile(image());
    UsePlayer(c.options);
    RecordingUi ui;
    if (!c.window) ui.RefuseProgressWindow();

    EXPECT_EQ(Initialize(ui), c.result);

    EXPECT_EQ(WindowCalls(ui), c.calls);
    EXPECT_EQ(ports_.Count(0x43), c.formatted ? 1 : 0);
    if (c.formatted) {
      StoredPlayer player = ReadPlayer();
      EXPECT_TRUE(player.entries.empty());
      EXPECT_EQ(player.usedBlocks, 2);
      EXPECT_EQ(ports_.WrittenBlocks(), std::vector<int>{0});
    } else {
      EXPECT_TRUE(ports_.WrittenBlocks().empty());
      EXPECT_TRUE(ReadPcFile(image()) == before);
    }
  }
}

}  // namespace
}  // namespace mpman::test
