// Download of player entries into PC files, and the round trip upload, directory write,
// directory read, download, in both geometries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/entry_fault.h"
#include "device/errors.h"
#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"

namespace mpman::test {
namespace {

class RxFileTest : public SimFixture {
 protected:
  // Uploads the files, writes the directory and reads it back through a new record, as the
  // contents dialog finds it.
  void Store(const std::vector<std::pair<std::string, Bytes>>& files, sim::SimOptions options) {
    StartPlayer(options);
    fs::create_directories(folder_ / "pc");
    for (const auto& [name, bytes] : files) {
      WriteFile(folder_ / "pc" / name, bytes);
      ASSERT_EQ(TxFile(dev(), (folder_ / "pc" / name).c_str(), window_), 1) << dev().GetErrorText();
    }
    ASSERT_EQ(dev().TxDirectory(), 1) << dev().GetErrorText();
    StartPlayer(options, false);
    ASSERT_EQ(dev().entryCount, static_cast<int>(files.size()));
    fs::create_directories(folder_ / "out");
    ui_.OnPump(nullptr);
  }
  void Store(const std::vector<std::pair<std::string, Bytes>>& files) {
    sim::SimOptions options;
    options.blocks = 400;
    Store(files, options);
  }
  std::string Out() const { return (folder_ / "out").string() + "/"; }
  // Downloads NAME once and returns the register access count at which its third block's
  // read begins, for a replay on a player that loses power there.
  std::uint64_t AccessesBeforeBlock2(const char* name) {
    std::uint64_t cutAt = 0;
    const int pumps = ui_.pumps();
    ui_.OnPump([&](int pump) {
      if (pump == pumps + 3) cutAt = player_->accessCount();
    });
    EXPECT_EQ(RxFile(dev(), name, window_, Out().c_str()), 1);
    ui_.OnPump(nullptr);
    return cutAt;
  }
};

TEST_F(RxFileTest, EveryFileComesBackByteForByte) {
  struct Geometry {
    bool large;
    std::size_t block;
  };
  for (Geometry g : {Geometry{false, 8192}, Geometry{true, 16384}}) {
    SCOPED_TRACE(g.large ? "large geometry" : "standard geometry");
    std::vector<std::pair<std::string, Bytes>> files;
    const std::size_t sizes[] = {
        0,    1, g.block - 1, g.block, g.block + 1, 2 * g.block - 1, 2 * g.block, 2 * g.block + 1,
        20000};
    unsigned seed = 20;
    for (std::size_t size : sizes) {
      files.emplace_back("f" + std::to_string(size) + (seed % 2 ? ".mp3" : ".bin"),
                         Pattern(size, seed));
      ++seed;
    }
    sim::SimOptions options;
    options.blocks = g.large ? 200 : 400;
    options.large = g.large;
    Store(files, options);
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(name);
      const int descriptors = OpenDescriptors();
      ASSERT_EQ(RxFile(dev(), name.c_str(), window_, Out().c_str()), 1) << dev().GetErrorText();
      EXPECT_EQ(ReadFile(folder_ / "out" / name), bytes);
      EXPECT_EQ(OpenDescriptors(), descriptors);
    }
    EXPECT_TRUE(player_->violations().empty());
    fs::remove_all(folder_ / "out");
    fs::remove_all(folder_ / "pc");
  }
}

TEST_F(RxFileTest, BlocksReadFollowTheEntrySize) {
  Store({{"empty", {}}, {"full", Pattern(8192, 1)}, {"three", Pattern(20000, 2)}});
  struct Case {
    const char* name;
    int pumps;
    std::uintmax_t size;
    const char* order;  // before each block: the refresh, then the pump
  };
  for (Case c : {Case{"empty", 0, 0, ""}, Case{"full", 1, 8192, "pump "},
                 Case{"three", 3, 20000, "pump '33 %' pump '66 %' pump "}}) {
    SCOPED_TRACE(c.name);
    const int before = ui_.pumps();
    const std::size_t logged = ui_.log().size();
    ASSERT_EQ(RxFile(dev(), c.name, window_, Out().c_str()), 1);
    EXPECT_EQ(ui_.pumps() - before, c.pumps);
    EXPECT_EQ(fs::file_size(folder_ / "out" / c.name), c.size);
    std::string order;
    for (std::size_t k = logged; k < ui_.log().size(); ++k) {
      const std::string& line = ui_.log()[k];
      if (line.rfind("SetControlText 1060 ", 0) == 0) order += line.substr(20) + " ";
      if (line.rfind("DrainEvents", 0) == 0) order += "pump ";
    }
    EXPECT_EQ(order, c.order);
  }
}

TEST_F(RxFileTest, TheTargetIsTheFolderAndTheBaseName) {
  Store({{"song.mp3", Pattern(100, 3)}});
  // A name with a folder part finds the entry by its base name; an old file is replaced.
  WriteFile(folder_ / "out" / "song.mp3", Pattern(50000, 4));
  ASSERT_EQ(RxFile(dev(), "sub\\song.mp3", window_, Out().c_str()), 1);
  EXPECT_EQ(ReadFile(folder_ / "out" / "song.mp3"), Pattern(100, 3));

  // An empty folder setting means the process's current folder.
  CurrentFolder inOut(folder_ / "out");
  fs::remove(folder_ / "out" / "song.mp3");
  ASSERT_EQ(RxFile(dev(), "song.mp3", window_, ""), 1);
  EXPECT_EQ(ReadFile(folder_ / "out" / "song.mp3"), Pattern(100, 3));
}

TEST_F(RxFileTest, AtAPositionTheEntryThereComesBackWhateverItsName) {
  // Two files of one name, uploaded from two folders.
  sim::SimOptions options;
  options.blocks = 400;
  StartPlayer(options);
  for (const char* from : {"one", "two"}) {
    fs::create_directories(folder_ / from);
    WriteFile(folder_ / from / "song.mp3", Pattern(from[0] == 'o' ? 100 : 9000, from[0]));
    ASSERT_EQ(TxFile(dev(), (folder_ / from / "song.mp3").c_str(), window_), 1);
  }
  ASSERT_EQ(dev().TxDirectory(), 1);
  StartPlayer(options, false);
  fs::create_directories(folder_ / "out");

  ASSERT_EQ(RxFileAt(dev(), 1, window_, Out().c_str()), 1) << dev().GetErrorText();
  EXPECT_EQ(ReadFile(folder_ / "out" / "song.mp3"), Pattern(9000, 't'));
  ASSERT_EQ(RxFileAt(dev(), 0, window_, Out().c_str()), 1) << dev().GetErrorText();
  EXPECT_EQ(ReadFile(folder_ / "out" / "song.mp3"), Pattern(100, 'o'));
  for (std::int32_t position : {-1, 2, 64}) {
    EXPECT_EQ(RxFileAt(dev(), position, window_, Out().c_str()), 0) << position;
    EXPECT_EQ(dev().GetErrorCode(), err::kInvalidPosition);
  }
}

TEST_F(RxFileTest, RefusalsCreateNoFile) {
  Store({{"song.mp3", Pattern(100, 5)},
         {"x", Pattern(10, 6)},
         {"y", Pattern(10, 7)},
         {"z", Pattern(10, 8)}});
  // Entries whose names would not make a file of their own in the folder.
  std::strcpy(dev().entries[1].name, ".");
  std::strcpy(dev().entries[2].name, "..");
  std::strcpy(dev().entries[3].name, "");
  const int pumps = ui_.pumps();
  const std::string longFolder = Out() + std::string(240, 'd') + "/";
  struct Case {
    const char* name;
    std::string folder;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {"C:\\missing.mp3", Out(), 9, "file 'missing.mp3' not present on device"},
      {"Song.mp3", Out(), 9, "file 'Song.mp3' not present on device"},
      {"sub\\song.mp3", Out() + "no-such-folder/", 13,
       "download folder '" + Out() + "no-such-folder/' does not exist"},
      {"song.mp3", longFolder, 13, "target path too long for 'song.mp3'"},
      {"sub\\.", Out(), 13,
       "entry 2 ('sub\\.') cannot be saved: its name is a folder's (. or ..); delete it in the "
       "contents dialog"},
      {"..", Out(), 13,
       "entry 3 ('..') cannot be saved: its name is a folder's (. or ..); delete it in the "
       "contents dialog"},
      {"sub\\", Out(), 13,
       "entry 4 ('sub\\') cannot be saved: its name is empty; delete it in the contents dialog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryCopy before(dev());
    EXPECT_EQ(RxFile(dev(), c.name, window_, c.folder.c_str()), 0);
    EXPECT_EQ(dev().GetErrorCode(), c.code);
    EXPECT_EQ(dev().GetErrorText(), c.text);
    EXPECT_TRUE(before.Same(dev()));
    EXPECT_TRUE(fs::is_empty(folder_ / "out"));
  }
  EXPECT_EQ(ui_.pumps(), pumps);
}

// The target buffer holds 259 characters and the NUL: one more is refused, not cut short.
TEST_F(RxFileTest, ATargetOfTheBuffersLengthFitsAndOneMoreIsRefused) {
  Store({{"song.mp3", Pattern(100, 13)}});
  const std::size_t room = 259 - Out().size() - std::strlen("song.mp3") - 1;
  struct Case {
    std::size_t targetLength;
    int result;
  };
  for (Case c : {Case{259, 1}, Case{260, 0}}) {
    SCOPED_TRACE("target of " + std::to_string(c.targetLength));
    const std::string folder = Out() + std::string(room + (c.targetLength - 259), 'd') + "/";
    ASSERT_EQ(folder.size() + std::strlen("song.mp3"), c.targetLength);
    fs::create_directories(folder);
    EXPECT_EQ(RxFile(dev(), "song.mp3", window_, folder.c_str()), c.result) << dev().GetErrorText();
    if (c.result == 1) {
      EXPECT_EQ(ReadFile(folder + "song.mp3"), Pattern(100, 13));
    } else {
      EXPECT_EQ(dev().GetErrorCode(), 13);
      EXPECT_STREQ(dev().GetErrorText(), "target path too long for 'song.mp3'");
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

// A cancel leaves nothing: no file under the name, none beside it, however far it had come.
TEST_F(RxFileTest, CancelLeavesNoFileAndSucceeds) {
  Store({{"three", Pattern(20000, 9)}});
  struct Case {
    int pump;
    std::size_t bytes;
  };
  for (Case c : {Case{1, 0}, Case{3, 16384}}) {
    SCOPED_TRACE("cancel at pump " + std::to_string(c.pump));
    // No file of that name yet: the copy beside it is all there is to remove.
    fs::remove(folder_ / "out" / "three");
    cancelRequested = 0;
    ui_.CancelAtPump(ui_.pumps() + c.pump);
    const int descriptors = OpenDescriptors();
    EXPECT_EQ(RxFile(dev(), "three", window_, Out().c_str()), 1);
    EXPECT_EQ(dev().GetErrorCode(), 17);
    EXPECT_STREQ(dev().GetErrorText(), "operation interrupted");
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_TRUE(fs::is_empty(folder_ / "out")) << c.bytes << " bytes had been copied";
  }
}

// A record bound to no progress reports to NoProgress: both transfers run through, draw
// nothing and pump nothing, and a pending cancel of the window does not reach them.
TEST_F(RxFileTest, WithoutAProgressBothTransfersRunSilently) {
  StartPlayer(400);
  dev().Attach(player_.get(), &clock_);
  const std::size_t logged = ui_.log().size();
  cancelRequested = 1;
  const Bytes bytes = Pattern(20000, 11);
  const fs::path path = PcFile("quiet.mp3", bytes);
  ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();
  fs::create_directories(folder_ / "out");
  ASSERT_EQ(RxFile(dev(), "quiet.mp3", window_, Out().c_str()), 1) << dev().GetErrorText();
  EXPECT_EQ(ReadFile(folder_ / "out" / "quiet.mp3"), bytes);
  EXPECT_EQ(dev().GetErrorCode(), 0);
  EXPECT_EQ(ui_.log().size(), logged);
}

// The list as read (an entry from the player) or the chain (an entry made in memory) names
// two of the three blocks the size asks for.
TEST_F(RxFileTest, AChainThatEndsEarlyStopsBeforeBlockZeroIsRead) {
  struct Case {
    const char* what;
    void (*cut)(MPManDevice&);
  };
  const Case cases[] = {
      {"stored list", [](MPManDevice& d) { d.entries[0].list.length = 2; }},
      {"chain",
       [](MPManDevice& d) {
         d.entries[0].list.kept = 0;
         d.blockLinks[d.blockLinks[d.entries[0].firstBlock]] = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store({{"three", Pattern(20000, 10)}});
    c.cut(dev());
    EXPECT_EQ(RxFile(dev(), "three", window_, Out().c_str()), 0);
    EXPECT_EQ(dev().GetErrorCode(), 8);
    EXPECT_STREQ(dev().GetErrorText(),
                 "file 'three' ends before its last block, initialization recommended");
    // The two blocks copied before the end are gone with the file beside the target.
    EXPECT_TRUE(fs::is_empty(folder_ / "out"));
  }
}

// Lists that pass the directory's audit but name blocks of another place: each data block's
// own record (its place in the file, its neighbours) gives them away before a wrong byte
// reaches the PC file, and a first block that is not the one the info block's own record
// names is refused before any block is read. a.mp3 holds blocks 399 398 397, b.txt 396 395.
TEST_F(RxFileTest, ABlockWhoseRecordPlacesItElsewhereIsRefused) {
  struct Swap {
    int entry, word;
  };
  struct Case {
    const char* what;
    Swap one, other;  // the list words traded
    std::vector<int> refused;
    int fault;  // a.mp3's refusal: kFaultInfoRecord, or kEntrySound for a block's record
    int block;  // the block that refusal names: the first whose record disagrees
  };
  const Case cases[] = {
      {"a.mp3's first two data blocks swapped", {0, 2}, {0, 3}, {0}, kFaultInfoRecord, 0},
      {"a.mp3's second and third data blocks swapped", {0, 3}, {0, 4}, {0}, kEntrySound, 399},
      {"a.mp3 and b.txt trading their last blocks", {0, 4}, {1, 3}, {0, 1}, kEntrySound, 398},
  };
  const Bytes contents[] = {Pattern(20000, 40), Pattern(9000, 41)};
  const char* const names[] = {"a.mp3", "b.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store({{names[0], contents[0]}, {names[1], contents[1]}});
    sim::SimOptions options;
    options.blocks = 400;
    auto word = [&](Swap at) { return player_->SectorData(2 + 2 * at.entry, 0) + 2 * at.word; };
    std::swap_ranges(word(c.one), word(c.one) + 2, word(c.other));
    std::string error;
    ASSERT_TRUE(player_->Save(&error)) << error;
    device_->Release();
    StartPlayer(options, false);
    for (int k : c.refused) {
      SCOPED_TRACE(names[k]);
      // The audit cannot tell: every block is listed once and marked used.
      EXPECT_EQ(dev().entries[k].fault.kind, kEntrySound);
      EXPECT_EQ(RxFileAt(dev(), k, window_, Out().c_str()), 0);
      EXPECT_EQ(dev().GetErrorCode(), err::kCorrupt);
      if (k == 0) {
        EXPECT_EQ(std::string(dev().GetErrorText()),
                  c.fault == kEntrySound
                      ? "file 'a.mp3' lists block " + std::to_string(c.block) +
                            ", whose own record places it elsewhere, delete it to repair the "
                            "player"
                      : "entry 1 ('a.mp3') has an info block that does not match its list");
      }
      // What was written is the file's own beginning, never another block's bytes.
      const Bytes got = ReadFile(folder_ / "out" / names[k]);
      EXPECT_LT(got.size(), contents[k].size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), contents[k].begin()));
    }
    fs::remove_all(folder_ / "out");
  }
}

// A size in the info block that keeps the file's block count but disagrees with the bytes its
// last block's record holds (9,000 for b.txt): the copy would be cut short, or padded with
// bytes past the file's end, under a row the audit calls sound.
TEST_F(RxFileTest, ASizeThatDisagreesWithTheLastBlocksRecordIsRefused) {
  const Bytes contents = Pattern(9000, 42);
  for (std::uint32_t size : {8500u, 9500u, 16384u}) {
    SCOPED_TRACE(size);
    Store({{"a.mp3", Pattern(20000, 40)}, {"b.txt", contents}});
    sim::SimOptions options;
    options.blocks = 400;
    // b.txt's info block is 5; its size is the record's bytes 16-19: sector 1's spare 0-3.
    std::uint8_t* at = player_->SectorSpare(5, 1);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    std::string error;
    ASSERT_TRUE(player_->Save(&error)) << error;
    device_->Release();
    StartPlayer(options, false);
    ASSERT_EQ(dev().entries[1].size, static_cast<std::int32_t>(size));
    EXPECT_EQ(dev().entries[1].fault.kind, kEntrySound);
    EXPECT_EQ(RxFileAt(dev(), 1, window_, Out().c_str()), 0);
    EXPECT_EQ(dev().GetErrorCode(), err::kCorrupt);
    EXPECT_EQ(std::string(dev().GetErrorText()),
              "file 'b.txt' lists block 395, whose own record places it elsewhere, delete it to "
              "repair the player");
    // Nothing is left: not the first block, nor anything of the disputed end.
    EXPECT_TRUE(fs::is_empty(folder_ / "out"));
    fs::remove_all(folder_ / "out");
  }
}

TEST_F(RxFileTest, AFullDiskIsAWriteError) {
  Store({{"full", Pattern(20000, 11)}, {"tiny", Pattern(100, 12)}});
  // A whole block fails at its write; a few bytes fail only when the buffer goes out at the
  // close, which must not count as success either.
  for (const char* which : {"a whole block", "a buffered tail"}) {
    SCOPED_TRACE(which);
    const int descriptors = OpenDescriptors();
    EXPECT_EQ(RxFile(dev(), "sub\\full", window_, "/dev/"), 0);
    EXPECT_EQ(dev().GetErrorCode(), 16);
    EXPECT_STREQ(dev().GetErrorText(), "error writing to file 'sub\\full'");
    EXPECT_EQ(OpenDescriptors(), descriptors);
    std::strcpy(dev().entries[0].name, "big");
    std::strcpy(dev().entries[1].name, "full");
  }
}

TEST_F(RxFileTest, ABlockThatCannotBeReadStopsWithTheBlocksBeforeIt) {
  Store({{"four", Pattern(4 * 8192, 12)}});
  const std::uint64_t cutAt = AccessesBeforeBlock2("four");

  sim::SimOptions options;
  options.blocks = 400;
  options.powerCutAfter = static_cast<long>(cutAt);
  StartPlayer(options, false);
  fs::remove(folder_ / "out" / "four");
  EXPECT_EQ(RxFile(dev(), "four", window_, Out().c_str()), 0);
  EXPECT_EQ(dev().GetErrorCode(), 7);
  EXPECT_STREQ(dev().GetErrorText(), "too many retries for rx block");
  // The two blocks before it were copied beside the target and are removed with that file.
  EXPECT_TRUE(fs::is_empty(folder_ / "out"));
}

// Over a file of the same name the copy is written beside it and takes its place only when
// complete: a cancel or a failure leaves the old file's bytes as they were, and nothing else.
TEST_F(RxFileTest, OverAnOldFileOnlyACompleteCopyReplacesIt) {
  Store({{"four", Pattern(4 * 8192, 14)}});
  const std::uint64_t cutAt = AccessesBeforeBlock2("four");

  const fs::path target = folder_ / "out" / "four";
  const Bytes old = Pattern(5000, 15);
  struct Case {
    const char* what;
    int cancelAtPump;  // 0: none
    bool powerCut;
    int result;
    int code;
    bool replaced;
  };
  const Case cases[] = {
      {"cancel before the first block", 1, false, 1, 17, false},
      {"cancel before block 3", 3, false, 1, 17, false},
      {"a block that cannot be read", 0, true, 0, 7, false},
      {"a complete copy", 0, false, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimOptions options;
    options.blocks = 400;
    if (c.powerCut) options.powerCutAfter = static_cast<long>(cutAt);
    StartPlayer(options, false);
    WriteFile(target, old);
    cancelRequested = 0;
    if (c.cancelAtPump != 0) ui_.CancelAtPump(ui_.pumps() + c.cancelAtPump);
    const int descriptors = OpenDescriptors();

    EXPECT_EQ(RxFile(dev(), "four", window_, Out().c_str()), c.result);
    EXPECT_EQ(dev().GetErrorCode(), c.code);
    EXPECT_EQ(ReadFile(target), c.replaced ? Pattern(4 * 8192, 14) : old);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "out")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"four"});
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
  cancelRequested = 0;
}

// The new copy takes a free name beside the old file; names of the user's own stay as they
// are, and where no name beside the target fits a path, a short one in its folder serves.
TEST_F(RxFileTest, TheCopyBesideAnOldFileTakesAFreeName) {
  Store({{"song.mp3", Pattern(100, 16)}});
  WriteFile(folder_ / "out" / "song.mp3", Pattern(10, 17));
  WriteFile(folder_ / "out" / "song.mp3.part", Pattern(11, 18));
  std::string seen;
  ui_.OnPump([&](int) {
    for (const auto& entry : fs::directory_iterator(folder_ / "out")) {
      seen += entry.path().filename().string() + " ";
    }
  });
  ASSERT_EQ(RxFile(dev(), "song.mp3", window_, Out().c_str()), 1) << dev().GetErrorText();
  ui_.OnPump(nullptr);
  EXPECT_NE(seen.find("song.mp3.part2 "), std::string::npos) << seen;
  EXPECT_EQ(ReadFile(folder_ / "out" / "song.mp3"), Pattern(100, 16));
  EXPECT_EQ(ReadFile(folder_ / "out" / "song.mp3.part"), Pattern(11, 18));
  EXPECT_FALSE(fs::exists(folder_ / "out" / "song.mp3.part2"));

  // A target of 255 characters fits the buffer, its name beside does not: the copy takes a
  // short name in the target's folder instead, and nothing of it is left after.
  const std::size_t room = 255 - Out().size() - std::strlen("song.mp3") - 1;
  const std::string folder = Out() + std::string(room, 'd') + "/";
  ASSERT_EQ(folder.size() + std::strlen("song.mp3"), 255u);
  fs::create_directories(folder);
  WriteFile(folder + "song.mp3", Pattern(10, 19));
  seen.clear();
  ui_.OnPump([&](int) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      seen += entry.path().filename().string() + " ";
    }
  });
  EXPECT_EQ(RxFile(dev(), "song.mp3", window_, folder.c_str()), 1) << dev().GetErrorText();
  ui_.OnPump(nullptr);
  EXPECT_NE(seen.find("~mpman.part "), std::string::npos) << seen;
  EXPECT_EQ(ReadFile(folder + "song.mp3"), Pattern(100, 16));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"song.mp3"});
}

}  // namespace
}  // namespace mpman::test
