// A call made while another one runs, as a host command handled during the message draining
// of a transfer can make it: the two calls share the process-wide state, never their records.
#include <string>
#include <vector>

#include "tests/entry/entry_fixture.h"

namespace mpman::test {
namespace {

class NestedCallTest : public EntryTest {};

TEST_F(NestedCallTest, CallDuringAnUploadLeavesTheRunningCallsRecordAlone) {
  UsePlayer();
  const std::vector<std::string> files = {WritePcFile("a.txt", 10000, 1),
                                          WritePcFile("b.txt", 10000, 2)};
  RecordingUi ui;
  int nestedResult = -1;
  // Before the first file's first block: an initialize call that finds no player.
  ui.OnPump([&](int pump) {
    if (pump != 1) return;
    WriteIni({{"RIOdevice", "sim:" + Path("other.img") + ",absent=1"}});
    nestedResult = Feed(ui, nullptr, 2);
  });

  EXPECT_EQ(Upload(ui, files), 1);

  EXPECT_EQ(nestedResult, 0);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "MPMan not found");
  EXPECT_EQ(ui.messages()[0].owner, ui.host());
  StoredPlayer player = ReadPlayer();
  ASSERT_EQ(player.Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(player.entries[i].data == ReadPcFile(files[i])) << files[i];
  }
}

}  // namespace
}  // namespace mpman::test
