// The directory check on what the map says beside the lists, on the data blocks' own records,
// and the rule for names that a PC can take. The damaged entries themselves are in
// tests/transfer/damaged_entry_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/directory_check.h"
#include "device/errors.h"
#include "tests/device/sim_rig.h"
#include "transfer/file_transfer.h"

namespace mpman::test {
namespace {

using namespace layout;

// Runs a check that must succeed and returns its findings as text, in the order of the report, so
// the expected lists below fix that order too.
std::vector<std::string> Lines(MPManDevice& d, CheckScope scope = CheckScope::kDirectory) {
  auto report = std::make_unique<DirectoryReport>();
  EXPECT_EQ(CheckDirectory(d, report.get(), scope), 1) << d.GetErrorText();
  std::vector<std::string> lines;
  for (int i = 0; i < report->count; ++i) {
    char text[200];
    // The string copies the text, so the buffer can serve the next finding.
    lines.emplace_back(DescribeFinding(report->findings[i], d, text, sizeof text));
  }
  return lines;
}

// Two entries written whole, then the stored map changed behind their backs.
class MapCheckTest : public testing::Test {
 protected:
  // TxDirectory brings the directory built in memory to the simulated player, where SetMap then
  // changes it.
  void SetUp() override {
    DirectoryBuilder b(rig_.dev());
    b.Blank(1000);
    b.Add("one.mp3", 1, 9000, {999, 998});
    b.Add("two", 0, 100, {997});
    ASSERT_EQ(rig_.dev().TxDirectory(), 1);
  }
  // The map holds one byte for each block and starts in block 0, in sectors of 512 bytes: the byte
  // of block 998 is number 486 of sector 1. The copy in the device's memory stays as it was, so a
  // finding shows that the check read the player's map.
  void SetMap(int p, std::uint8_t value) { rig_.sim().SectorData(0, p / 512)[p % 512] = value; }

  SimRig rig_{1000, false, false};
};

TEST_F(MapCheckTest, AWrittenDirectoryIsSound) {
  EXPECT_EQ(Lines(rig_.dev()), std::vector<std::string>{});
}

TEST_F(MapCheckTest, ListedBlocksMarkedFreeAndUsedBlocksNoFileHolds) {
  SetMap(998, kFree);
  // Four neighbours with one letter must come out as a single finding with a count.
  for (int p = 500; p < 504; ++p) SetMap(p, 'm');
  SetMap(600, 'e');
  SetMap(700, kBad);  // bad blocks are no finding
  SetMap(6, 'E');     // a marker of no entry, beside the two entries' own blocks 2 to 5
  // Findings about entries come first, then the blocks no file holds in rising order.
  EXPECT_EQ(Lines(rig_.dev()),
            (std::vector<std::string>{
                "entry 1 'one.mp3': block 998 is marked free or bad in the map (1 block)",
                "block 6 is marked used but no file holds it",
                "blocks 500 to 503 are marked used but no file holds them (4 blocks)",
                "block 600 is marked used but no file holds it"}));
}

// The marker makes an entry an MP3 file; its data blocks' letters were written with it. Only
// letters that all give the other type are a finding: one odd letter proves nothing.
TEST_F(MapCheckTest, AMarkerOfTheOtherTypeThanEveryDataBlock) {
  // Both blocks of one.mp3 and the one block of two now carry the letter of the other type, so
  // each entry is a finding.
  SetMap(999, 'e');
  SetMap(998, 'e');
  SetMap(997, 'm');
  EXPECT_EQ(Lines(rig_.dev()),
            (std::vector<std::string>{
                "entry 1 'one.mp3': its marker calls it an MP3 file, but the map marks its 2 data "
                "blocks as not MP3",
                "entry 2 'two': its marker calls it a file other than MP3, but the map marks its 1 "
                "data block as MP3"}));
  // one.mp3 is left with one 'e' (999) and one 'm' (998), which is no longer every block; two has
  // its own letter back.
  SetMap(998, 'm');
  SetMap(997, 'e');
  EXPECT_EQ(Lines(rig_.dev()), std::vector<std::string>{});
}

TEST_F(MapCheckTest, ADirectoryTooDamagedToReadIsNoReport) {
  rig_.FillBlock(2, 0xFF);  // a list of 0xFFFF words: no block number at all
  auto report = std::make_unique<DirectoryReport>();
  // The check itself fails here, so Lines, which expects 1, cannot be used.
  EXPECT_EQ(CheckDirectory(rig_.dev(), report.get()), 0);
  EXPECT_EQ(rig_.dev().GetErrorCode(), 8);
}

// one.mp3 (20,000 bytes) in blocks 999 998 997, two (100 bytes) in 996, each data block with
// the record the upload writes; then one record changed behind the directory's back.
class RecordCheckTest : public testing::Test {
 public:
  void SetUp() override {
    DirectoryBuilder b(rig_.dev());
    b.Blank(1000);
    b.Add("one.mp3", 1, 20000, {999, 998, 997});
    b.Add("two", 0, 100, {996});
    ASSERT_EQ(rig_.dev().TxDirectory(), 1);
    // The fields are mp3, index, previous, current, next and bytes. The previous of a first block
    // is the header block of its entry, 2 for one.mp3 and 4 for two. 20,000 bytes are two full
    // blocks of 8192 and a last one of 3616.
    Record(999, {1, 0, 2, 999, 998, 8192});
    Record(998, {1, 1, 999, 998, 997, 8192});
    Record(997, {1, 2, 998, 997, kNoNextBlock, 3616});
    Record(996, {0, 0, 4, 996, kNoNextBlock, 100});
  }
  struct Fields {
    int mp3, index, previous, current, next, bytes;
  };
  // Puts a record straight into the spare bytes of the block's first sector on the simulated
  // player. The fields are set in the PC's order, so ToDeviceOrder has to come last.
  void Record(int block, Fields f) {
    DataBlockSpare spare;
    spare.Clear();
    std::memcpy(spare.tag, TagOf(f.mp3), kTagBytes);
    spare.index = static_cast<std::uint16_t>(f.index);
    spare.previous = static_cast<std::uint16_t>(f.previous);
    spare.current = static_cast<std::uint16_t>(f.current);
    spare.next = static_cast<std::uint16_t>(f.next);
    spare.bytesUsed = static_cast<std::uint16_t>(f.bytes);
    spare.ToDeviceOrder();
    std::memcpy(rig_.sim().SectorSpare(block, 0), &spare, sizeof spare);
  }

  SimRig rig_{1000, false, false};
};

TEST_F(RecordCheckTest, AListedBlockCarryingTheRecordOfAnotherPlace) {
  const std::string one = "entry 1 'one.mp3': block ";
  const std::string elsewhere =
      "'s own record places it elsewhere (another file's block, or one no file holds)";
  struct Case {
    const char* what;
    void (*change)(RecordCheckTest&);
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"sound", [](RecordCheckTest&) {}, {}},
      {"the first block's previous names a header block, of any position: a delete or "
       "reorder moves its entry",
       [](RecordCheckTest& t) {
         t.Record(999, {1, 0, 40, 999, 998, 8192});
       },
       {}},
      {"another file's block",
       [](RecordCheckTest& t) {
         t.Record(998, {0, 0, 4, 996, kNoNextBlock, 100});
       },
       {one + "998" + elsewhere}},
      {"a wrong index",
       [](RecordCheckTest& t) {
         t.Record(998, {1, 2, 999, 998, 997, 8192});
       },
       {one + "998" + elsewhere}},
      {"a wrong previous",
       [](RecordCheckTest& t) {
         t.Record(998, {1, 1, 997, 998, 997, 8192});
       },
       {one + "998" + elsewhere}},
      {"a wrong next",
       [](RecordCheckTest& t) {
         t.Record(998, {1, 1, 999, 998, 996, 8192});
       },
       {one + "998" + elsewhere}},
      {"a last block that names a next",
       [](RecordCheckTest& t) {
         t.Record(997, {1, 2, 998, 997, 995, 3616});
       },
       {one + "997" + elsewhere}},
      {"a last block holding fewer bytes than the size gives it: the copy would be padded",
       [](RecordCheckTest& t) {
         t.Record(997, {1, 2, 998, 997, kNoNextBlock, 3116});
       },
       {one + "997" + elsewhere}},
      {"a block before the last that is not full: the copy would take bytes it never held",
       [](RecordCheckTest& t) {
         t.Record(998, {1, 1, 999, 998, 997, 8000});
       },
       {one + "998" + elsewhere}},
      {"no record: an erased block",
       [](RecordCheckTest& t) { t.rig_.FillBlock(998, 0xFF); },
       {one + "998" + elsewhere}},
      {"two misfits: the first in list order is named, once",
       [](RecordCheckTest& t) {
         t.rig_.FillBlock(997, 0xFF);
         t.rig_.FillBlock(999, 0xFF);
       },
       {one + "999" + elsewhere}},
      {"another row's misfit is its own finding",
       [](RecordCheckTest& t) {
         t.Record(996, {0, 0, 4, 995, kNoNextBlock, 100});
       },
       {"entry 2 'two': block 996" + elsewhere}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.change(*this);
    EXPECT_EQ(Lines(rig_.dev(), CheckScope::kRecords), c.lines);
  }
}

// "full" fills its two blocks exactly, 16,384 bytes: the upload lists an empty third block,
// whose record says 0 bytes. An order cut short leaves another file's longer list under such
// a size, whose first two blocks read as its own: only the last block's record tells. The
// first block's back-link names the header block of some position.
TEST_F(RecordCheckTest, TheEmptyLastBlockAndTheFirstBlocksBackLinkAreHeldToTheList) {
  const std::string elsewhere =
      "'s own record places it elsewhere (another file's block, or one no file holds)";
  struct Case {
    const char* what;
    std::vector<std::int32_t> list;
    Fields first, empty;  // the records of blocks 999 and 997
    int refused;          // the block the check and the download name, or 0
  };
  const Fields whole{0, 0, 2, 999, 998, 8192};
  const Fields none{0, 2, 998, 997, kNoNextBlock, 0};
  const Case cases[] = {
      {"sound", {999, 998, 997}, whole, none, 0},
      {"listed without its empty block", {999, 998}, whole, none, 0},
      {"the empty block holds another file's last bytes",
       {999, 998, 997},
       whole,
       {0, 2, 998, 997, kNoNextBlock, 8191},
       997},
      {"the empty block names a next", {999, 998, 997}, whole, {0, 2, 998, 997, 996, 0}, 997},
      {"a back-link to a data block", {999, 998, 997}, {0, 0, 500, 999, 998, 8192}, none, 999},
      {"a back-link to an info block", {999, 998, 997}, {0, 0, 3, 999, 998, 8192}, none, 999},
  };
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / "empty-last";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectoryBuilder b(rig_.dev());
    b.Blank(1000);
    b.Add("full", 0, 16384, c.list);
    ASSERT_EQ(rig_.dev().TxDirectory(), 1);
    Record(999, c.first);
    Record(998, {0, 1, 999, 998, c.list.size() == 3 ? 997 : kNoNextBlock, 8192});
    Record(997, c.empty);
    const std::vector<std::string> expected =
        c.refused == 0 ? std::vector<std::string>{}
                       : std::vector<std::string>{"entry 1 'full': block " +
                                                  std::to_string(c.refused) + elsewhere};
    EXPECT_EQ(Lines(rig_.dev(), CheckScope::kRecords), expected);

    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const std::string folder = out.string() + "/";
    EXPECT_EQ(RxFileAt(rig_.dev(), 0, nullptr, folder.c_str()), c.refused == 0 ? 1 : 0)
        << rig_.dev().GetErrorText();
    if (c.refused == 0) {
      EXPECT_EQ(std::filesystem::file_size(out / "full"), 16384u);
    } else {
      EXPECT_EQ(rig_.dev().GetErrorCode(), err::kCorrupt);
      // Not a byte copied: the empty block is read before the first, and the first block is
      // refused before it is written (the new PC file stays, empty, as a failed copy leaves it).
      EXPECT_TRUE(!std::filesystem::exists(out / "full") ||
                  std::filesystem::file_size(out / "full") == 0u);
    }
  }
  std::filesystem::remove_all(out);
}

// Counts the blocks shown and stops after a given number.
class StopAfter final : public Progress {
 public:
  explicit StopAfter(int blocks) : left_(blocks) {}
  void BeginFile(WindowRef) override { ++files; }
  void ShowBlock(std::uint32_t done, std::uint32_t all) override {
    // done counts the blocks before this one, so the first block arrives as 0.
    shown = done + 1;
    total = all;
  }
  void BeginFormat(WindowRef) override {}
  void ShowFormat(std::uint16_t, std::int32_t) override {}
  // With 2 given, the first two calls return true and the third false.
  bool Continue() override { return left_-- > 0; }
  int files = 0;
  std::uint32_t shown = 0, total = 0;

 private:
  int left_;
};

TEST_F(RecordCheckTest, TheRecordsAreReadAsBlocksOfOneTransferThatACancelStops) {
  StopAfter progress(2);
  rig_.dev().progress = &progress;
  auto report = std::make_unique<DirectoryReport>();
  EXPECT_EQ(CheckDirectory(rig_.dev(), report.get(), CheckScope::kRecords), 0);
  EXPECT_EQ(rig_.dev().GetErrorCode(), err::kInterrupted);
  EXPECT_EQ(progress.files, 1);
  // The third block had been shown already when Continue refused, hence 3 and not 2.
  EXPECT_EQ(progress.shown, 3u);
  EXPECT_EQ(progress.total, 4u);  // one.mp3's three blocks and two's one
  // progress is a local of this test and rig_ outlives it, so the pointer must not stay.
  rig_.dev().progress = &NoProgress();
}

TEST(PortableFileName, FollowsWindowsRules) {
  // Device names count in either case and with an extension, as in nul.mp3, but only as the whole
  // name before the dot: console is fine. COM and LPT are reserved with the digits 1 to 9, so com0
  // and lpt10 pass. Bytes above 0x7F pass too; control characters and a dot or blank at the end do
  // not.
  const struct {
    const char* name;
    bool portable;
  } cases[] = {
      {"song.mp3", true},
      {"Track 01 - A.mp3", true},
      {"\xE9t\xE9.mp3", true},
      {"console.mp3", true},
      {"com0.txt", true},
      {"lpt10", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"a:b", false},
      {"what?.mp3", false},
      {"a*b", false},
      {"a\"b", false},
      {"a<b>", false},
      {"a|b", false},
      {"tab\there", false},
      {"dot.", false},
      {"blank ", false},
      {"CON", false},
      {"nul.mp3", false},
      {"Aux.txt", false},
      {"com1", false},
      {"LPT9.mp3", false},
      {"prn", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPortableFileName(c.name), c.portable) << c.name;
}

}  // namespace
}  // namespace mpman::test
