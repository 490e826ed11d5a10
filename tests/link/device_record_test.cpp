// The device record: setup, geometry, error state, link results and directory positions.
#include <cstring>
#include <string>

#include "tests/link/link_fixture.h"

namespace mpman::test {
namespace {

// Checks how the record's own state changes from call to call; no block transfer is called. Each
// test starts on the fixture's record, already attached, reset and set up at 0x378, changes it
// through its methods or by writing its public fields, and then reads the fields back. The error
// code and text are the state to watch: Setup clears them, SetError replaces them, and LinkResult
// replaces them for some failures only.
TEST_F(LinkTest, SetupSetsRegistersAndClearsTheErrorState) {
  dev().SetError(7, "earlier %s", "failure");
  // 888 is 0x378 in decimal; the status and control registers follow at base + 1 and base + 2.
  ASSERT_EQ(dev().Setup(888), 1);
  EXPECT_EQ(dev().link.portBase, 888);
  EXPECT_EQ(dev().link.dataPort, 888);
  EXPECT_EQ(dev().link.statusPort, 889);
  EXPECT_EQ(dev().link.controlPort, 890);
  EXPECT_EQ(dev().GetErrorCode(), 0);
  EXPECT_STREQ(dev().GetErrorText(), "");
}

TEST_F(LinkTest, SetupFailsWhenTheBackendCannotReachThePort) {
  port_.SetOpenResult(0);
  EXPECT_EQ(dev().Setup(0x378), 0);

  MPManDevice* bare = new MPManDevice();
  bare->Reset();
  EXPECT_EQ(bare->Setup(0x378), 0);  // no backend at all
  delete bare;
}

TEST_F(LinkTest, SetupAndReleaseEndTheEarlierUseOfThePort) {
  // The count is relative because the fixture has already run Setup once. The second Setup closes
  // the earlier use and Release closes the new one, which makes two.
  int closes = port_.closes();
  dev().Setup(0x378);
  dev().Release();
  EXPECT_EQ(port_.closes(), closes + 2);
}

TEST_F(LinkTest, SetErrorCutsLongMessagesAndTouchesNothingElse) {
  // Set before the overlong message, so that text running past its buffer into this field would
  // show.
  dev().totalBlocks = 4096;
  dev().link.blockSize = 8192;
  std::string longText(300, 'x');
  dev().SetError(12, "%s", longText.c_str());
  EXPECT_EQ(std::strlen(dev().GetErrorText()), 127u);
  EXPECT_EQ(std::string(dev().GetErrorText()), longText.substr(0, 127));
  EXPECT_EQ(dev().GetErrorCode(), 12);
  EXPECT_EQ(dev().totalBlocks, 4096);
  EXPECT_EQ(dev().link.portBase, 0x378);

  // A shorter message must replace the 127 x's completely, with none left behind its end.
  dev().SetError(9, "file '%s' not present on device", "a.mp3");
  EXPECT_EQ(dev().GetErrorCode(), 9);
  EXPECT_STREQ(dev().GetErrorText(), "file 'a.mp3' not present on device");
}

TEST_F(LinkTest, GeometryFollowsTheFlag) {
  dev().SetGeometry(1);
  EXPECT_EQ(dev().link.largeGeometry, 1);
  // 12288 is 0x3000, and 32 sectors of 512 bytes give the 16384-byte block; the other geometry has
  // 16 sectors, so 8192.
  EXPECT_EQ(dev().link.blockOffset, 12288);
  EXPECT_EQ(dev().link.sectorsPerBlock, 32);
  EXPECT_EQ(dev().GetBlockSize(), 16384);
  dev().SetGeometry(0);
  EXPECT_EQ(dev().link.blockOffset, 0);
  EXPECT_EQ(dev().link.sectorsPerBlock, 16);
  EXPECT_EQ(dev().GetBlockSize(), 8192);
  // Reset must bring back the small geometry whatever flag came before, even one that is neither 0
  // nor 1.
  dev().SetGeometry(5);
  dev().Reset();
  EXPECT_EQ(dev().link.largeGeometry, 0);
  EXPECT_EQ(dev().GetBlockSize(), 8192);
}

// What the record makes of each status of the link: the codes and texts of the probe and the
// verified block transfers; every other failure gives 0 and leaves the error state as it was.
struct LinkResultCase {
  LinkFailure failure;
  // What LinkResult returns: 1 for kNone, 0 for each failure.
  int result;
  // The code expected afterwards; 3 means that the error stored before the call survived.
  int code;
  const char* text;
};

TEST_F(LinkTest, LinkResultStoresTheFailuresTheRecordWords) {
  const LinkResultCase cases[] = {
      {LinkFailure::kNone, 1, 3, "earlier"},
      {LinkFailure::kNoHandshake, 0, 3, "earlier"},
      {LinkFailure::kSectorRetries, 0, 3, "earlier"},
      {LinkFailure::kDeviceNotFound, 0, 4, "device not found"},
      {LinkFailure::kTxRetries, 0, 6, "too many retries for tx block"},
      {LinkFailure::kRxRetries, 0, 7, "too many retries for rx block"},
      {LinkFailure::kFormatRefused, 0, 3, "earlier"},
      {LinkFailure::kFormatTimedOut, 0, 3, "earlier"},
      {LinkFailure::kFormatCancelled, 0, 3, "earlier"},
  };
  for (const LinkResultCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    // Stored anew for each case, so that "left alone" differs from "cleared" and no case sees the
    // text of the one before.
    dev().SetError(3, "earlier");
    EXPECT_EQ(dev().LinkResult(LinkStatus{c.failure, 77}), c.result);
    EXPECT_EQ(dev().GetErrorCode(), c.code);
    EXPECT_STREQ(dev().GetErrorText(), c.text);
  }
}

TEST_F(LinkTest, HeaderBlocksFollowEntryPositions) {
  // The header block is 2 + 2 * position: position 63 gives 2 + 126 = 128.
  EXPECT_EQ(dev().HeaderBlockOf(dev().entries[0]), 2);
  EXPECT_EQ(dev().HeaderBlockOf(dev().entries[1]), 4);
  EXPECT_EQ(dev().HeaderBlockOf(dev().entries[63]), 128);
}

TEST_F(LinkTest, TheDirectoryPartCopiesByAssignment) {
  dev().blockLinks[7] = 9;
  dev().blockMap[7] = 0x65;
  dev().entryCount = 1;
  std::strcpy(dev().entries[0].name, "song.mp3");
  dev().mapSpareWord = 0xBEEF;
  DeviceDirectory* copy = new DeviceDirectory();
  *copy = dev().GetDirectory();
  EXPECT_EQ(copy->blockLinks[7], 9);
  EXPECT_EQ(copy->blockMap[7], 0x65);
  EXPECT_STREQ(copy->entries[0].name, "song.mp3");
  EXPECT_EQ(copy->mapSpareWord, 0xBEEF);
  delete copy;
}

// A host puts an older directory back by assigning the directory part: what the player holds,
// the read's treatment of a word off the table, the error state and the link stay as they are.
TEST_F(LinkTest, PuttingAnOlderDirectoryBackChangesOnlyTheDirectoryPart) {
  dev().SetGeometry(1);
  DeviceDirectory* older = new DeviceDirectory();
  *older = dev().GetDirectory();
  older->entryCount = 1;
  std::strcpy(older->entries[0].name, "older.mp3");
  dev().onPlayer.Forget();
  dev().onPlayer.mapKnown = 1;
  dev().rowFaultsOnly = 1;
  dev().SetError(8, "kept");

  // The cast narrows the assignment to the directory part; everything else in the record keeps the
  // values set above, after the copy was taken.
  static_cast<DeviceDirectory&>(dev()) = *older;
  // Freed before the checks, so the record must hold its own copy of the names and counts.
  delete older;
  EXPECT_EQ(dev().entryCount, 1);
  EXPECT_STREQ(dev().entries[0].name, "older.mp3");
  EXPECT_EQ(dev().onPlayer.mapKnown, 1);
  EXPECT_EQ(dev().rowFaultsOnly, 1);
  EXPECT_EQ(dev().GetErrorCode(), 8);
  EXPECT_STREQ(dev().GetErrorText(), "kept");
  EXPECT_EQ(dev().link.blockOffset, 0x3000);
  EXPECT_EQ(dev().link.portBase, 0x378);
}

}  // namespace
}  // namespace mpman::test
