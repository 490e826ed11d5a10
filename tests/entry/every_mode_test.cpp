// What every mode does when the player is missing or its directory cannot be read: the
// message, its owner, which window exists at that moment, and that nothing is written.
#include <string>
#include <vector>

#include "entry/do_feed_mpman.h"
#include "tests/entry/entry_fixture.h"

namespace mpman::test {
namespace {

// The window and message calls of the log, in order.
std::vector<std::string> WindowCalls(const RecordingUi& ui) {
  std::vector<std::string> calls;
  for (const std::string& line : ui.log()) {
    for (const char* prefix :
         {"CreateProgressWindow", "DestroyWindow", "ShowMessage", "RunContentsDialog"}) {
      if (line.rfind(prefix, 0) == 0) calls.push_back(line);
    }
  }
  return calls;
}

struct ModeCase {
  std::int32_t mode;
  bool upload;
};
const ModeCase kModes[] = {{0, true}, {3, true}, {-1, true}, {1, false}, {2, false}};

std::vector<std::string> ExpectedCalls(const ModeCase& c, const std::string& text) {
  std::string box = "ShowMessage host '" + text + "' 'VORNEX Error'";
  if (!c.upload) return {box};
  // Upload mode opens its window first and removes it before any message.
  return {"CreateProgressWindow host -> progress1", "DestroyWindow progress1", box};
}

class EveryModeTest : public EntryTest {};

TEST_F(EveryModeTest, NoPlayerIsReportedAsNotFound) {
  UsePlayer(",absent=1");
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    RecordingUi ui;
    EXPECT_EQ(Upload(ui, {Path("never.mp3")}, {}, c.mode), 0);
    EXPECT_EQ(WindowCalls(ui), ExpectedCalls(c, "MPMan not found"));
    EXPECT_TRUE(ui.misuse().empty());
  }
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
}

// A backend that cannot reach the port says why, and what to install, after the setup
// failure's own words; one that knows no more leaves them as they are.
TEST_F(EveryModeTest, ASetupFailureNamesWhatTheBackendKnows) {
  const struct {
    std::string problem;
    std::string text;
  } cases[] = {
      {"inpout32.dll was not found; install inpout32",
       "MPMan setup failed: inpout32.dll was not found; install inpout32"},
      {"", "MPMan setup failed"},
  };
  for (const auto& p : cases) {
    WriteIni({{"RIOdevice", "refuses:" + p.problem}});
    for (const ModeCase& c : kModes) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + p.problem);
      RecordingUi ui;
      EXPECT_EQ(Upload(ui, {Path("never.mp3")}, {}, c.mode), 0);
      EXPECT_EQ(WindowCalls(ui), ExpectedCalls(c, p.text));
    }
  }
}

// The initialize mode formats such a player instead (initialize_mode_test.cpp).
TEST_F(EveryModeTest, UnreadableDirectoryStopsBeforeAnyWork) {
  SeedFiles({WritePcFile("a.txt", 9000, 1)});
  CorruptDirectory();
  const std::string before = ReadPcFile(image());
  UsePlayer();
  for (const ModeCase& c : kModes) {
    if (c.mode == 2) continue;
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    RecordingUi ui;
    const std::string file = WritePcFile("b.txt", 100, 2);
    EXPECT_EQ(Upload(ui, {file}, {}, c.mode), 0);
    // Code 8: the header block names a block beyond any medium.
    EXPECT_EQ(WindowCalls(ui), ExpectedCalls(c, "Rx32KBlock failed with retcode 8"));
  }
  // Not uploaded to, not formatted, not written.
  EXPECT_TRUE(ports_.WrittenBlocks().empty());
  EXPECT_EQ(ports_.Count(0x43), 0);
  EXPECT_TRUE(ReadPcFile(image()) == before);
}

// The host installed no user interface: no job can show anything, so none starts, and the
// settings' port is never opened.
TEST_F(EveryModeTest, WithoutAUserInterfaceNothingStarts) {
  UsePlayer();
  InstallHostServices(HostServices{nullptr, &clock_, settings_.get(), &ports_});
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    EXPECT_EQ(do_feed_mpman(nullptr, 0, nullptr, c.mode), 0);
  }
  EXPECT_TRUE(ports_.devices.empty());
}

}  // namespace
}  // namespace mpman::test
