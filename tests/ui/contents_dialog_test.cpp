// The contents dialog on its own, handed a player session over a record on the simulated
// player, a snapshot and a download folder of the test's: it works on those and leaves the
// process-wide ones alone.
#include "ui/contents_dialog.h"
#include "player/mode_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entry/process_state.h"
#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"

namespace mpman::test {
namespace {

class ContentsDialogTest : public SimFixture {};

TEST_F(ContentsDialogTest, WorksOnTheSnapshotAndTheFolderItIsHanded) {
  StartPlayer(300);
  const Bytes first = Pattern(9000, 1);
  const Bytes second = Pattern(20000, 2);
  ASSERT_EQ(TxFile(dev(), PcFile("a.mp3", first).c_str(), nullptr), 1);
  ASSERT_EQ(TxFile(dev(), PcFile("b.txt", second).c_str(), nullptr), 1);
  ASSERT_EQ(dev().TxDirectory(), 1);
  fs::create_directories(folder_ / "out");
  const std::string out = (folder_ / "out").string() + "/";

  // The process-wide copy, to show that the dialog never writes it.
  auto global = std::make_unique<DeviceDirectory>(directorySnapshot);
  auto snapshot = std::make_unique<DeviceDirectory>();
  const auto session = player::ModeAccess::OnRecord(dev(), player_.get(), clock_);
  ASSERT_TRUE(session->Open().done());
  ContentsDialog dialog(ui_, *session, *snapshot, out.c_str(), &progress_);
  ui_.ScriptContents({RecordingUi::Select({1}), RecordingUi::Command(1010),
                      RecordingUi::Select({0}), RecordingUi::Command(1009),
                      RecordingUi::Command(1)});
  EXPECT_EQ(ui_.RunContentsDialog(ui_.host(), dialog), 0);
  EXPECT_TRUE(ui_.messages().empty()) << ui_.messages()[0].text;

  EXPECT_EQ(ReadFile(folder_ / "out" / "b.txt"), second);
  EXPECT_FALSE(fs::exists(folder_ / "out" / "a.mp3"));
  // After the deletion the handed snapshot is the record's directory part again.
  ASSERT_EQ(snapshot->entryCount, 1);
  EXPECT_STREQ(snapshot->entries[0].name, "b.txt");
  EXPECT_EQ(std::memcmp(snapshot.get(), &dev().GetDirectory(), sizeof(DeviceDirectory)), 0);
  EXPECT_EQ(std::memcmp(global.get(), &directorySnapshot, sizeof(DeviceDirectory)), 0);
}

}  // namespace
}  // namespace mpman::test
