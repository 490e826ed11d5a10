// Upload of PC files onto the simulated player, checked in the record and in the image file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/errors.h"
#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"
#include "ui/resource_ids.h"

namespace mpman::test {
namespace {

using TxFileTest = SimFixture;

// What a data block's spare record should hold, block numbers as stored in the standard geometry.
// The tag must be a three-letter literal, because four bytes are compared and the fourth is its
// NUL. A last block has next 0xFFFF, although its entry in blockLinks is 0.
struct SpareRecord {
  const char* tag;
  int index, previous, current, next, bytesUsed;
};

// Checks the record in sector 0's spare area and that the spare areas of sectors 1 to 15 are all
// 0x00. The loop bound of 16 fits the standard geometry only; the large one has 32 sectors and
// stores block numbers with an offset.
void ExpectSpare(const ImageFile& image, int block, const SpareRecord& want) {
  SCOPED_TRACE("spare of block " + std::to_string(block));
  const std::uint8_t* s = image.Spare(block, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s), 4), std::string(want.tag, 4));
  // Words are stored high byte first: 0x0F, 0xFF reads as 4095.
  auto word = [&](int at) { return s[at] << 8 | s[at + 1]; };
  EXPECT_EQ(word(4), want.index);
  EXPECT_EQ(word(6), want.previous);
  EXPECT_EQ(word(8), want.current);
  EXPECT_EQ(word(10), want.next);
  EXPECT_EQ(word(12), want.bytesUsed);
  EXPECT_EQ(word(14), 0);
  for (int sector = 1; sector < 16; ++sector) {
    EXPECT_EQ(image.SpareBytes(block, sector), Bytes(16, 0x00)) << "sector " << sector;
  }
}

TEST_F(TxFileTest, TwentyThousandBytesTakeThreeBlocksFromTheTop) {
  StartPlayer(4096);
  const Bytes content = Pattern(20000, 1);
  const fs::path path = PcFile("report.txt", content);
  const int used = dev().usedBlocks;
  const int free = dev().freeBlocks;
  const int descriptors = OpenDescriptors();

  ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();

  const DirEntry& e = dev().entries[0];
  EXPECT_STREQ(e.name, "report.txt");
  EXPECT_EQ(e.size, 20000);
  EXPECT_EQ(e.firstBlock, 4095);
  EXPECT_EQ(e.blockCount, 3);
  EXPECT_EQ(e.lastBlockBytes, 3616);
  EXPECT_EQ(e.isMp3, 0);
  EXPECT_EQ(dev().entryCount, 1);
  EXPECT_EQ(dev().usedBlocks, used + 3);
  EXPECT_EQ(dev().freeBlocks, free - 3);
  for (int b : {4095, 4094, 4093}) EXPECT_EQ(dev().blockMap[b], 0x65) << b;
  EXPECT_EQ(dev().blockMap[4092], 0xFF);
  EXPECT_EQ(dev().blockLinks[4095], 4094);
  EXPECT_EQ(dev().blockLinks[4094], 4093);
  EXPECT_EQ(dev().blockLinks[4093], 0);
  EXPECT_EQ(OpenDescriptors(), descriptors);

  ImageFile image = SavedImage();
  ExpectSpare(image, 4095, {"ext", 0, 2, 4095, 4094, 8192});
  ExpectSpare(image, 4094, {"ext", 1, 4095, 4094, 4093, 8192});
  ExpectSpare(image, 4093, {"ext", 2, 4094, 4093, 0xFFFF, 3616});
  Bytes stored;
  for (int b : {4095, 4094, 4093}) {
    Bytes data = image.BlockData(b);
    stored.insert(stored.end(), data.begin(), data.end());
  }
  Bytes expected = content;
  expected.resize(3 * 8192, 0x00);  // the rest of the last block is 0x00
  EXPECT_EQ(stored, expected);
  EXPECT_TRUE(image.Erased(4092));
  EXPECT_TRUE(player_->violations().empty());

  // Drawn before blocks 1 and 2 only.
  EXPECT_EQ(ui_.Lines("SetControlText 1060"),
            (std::vector<std::string>{"SetControlText 1060 '33 %'", "SetControlText 1060 '66 %'"}));
  EXPECT_EQ(ui_.pumps(), 3);
  // Before each block: the refresh, then the pump.
  std::vector<std::string> order;
  for (const std::string& line : ui_.log()) {
    if (line.rfind("SetControlText 1060", 0) == 0 || line.rfind("DrainEvents", 0) == 0) {
      order.push_back(line);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"DrainEvents 1", "SetControlText 1060 '33 %'",
                                             "DrainEvents 2", "SetControlText 1060 '66 %'",
                                             "DrainEvents 3"}));
}

TEST_F(TxFileTest, AFullLastBlockIsFollowedByAnEmptyOne) {
  struct Case {
    std::size_t size;
    int blocks;
    int lastBytesUsed;
  };
  for (Case c : {Case{0, 1, 0}, Case{8192, 2, 0}, Case{8193, 2, 1}, Case{16384, 3, 0}}) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    StartPlayer(300);
    const Bytes content = Pattern(c.size, 2);
    const fs::path path = PcFile("f.bin", content);
    ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();

    const DirEntry& e = dev().entries[dev().entryCount - 1];
    EXPECT_EQ(e.blockCount, c.blocks);
    EXPECT_EQ(e.lastBlockBytes, static_cast<int>(c.size % 8192));
    ImageFile image = SavedImage();
    int block = e.firstBlock;
    for (int k = 0; k < c.blocks; ++k) {
      const std::uint8_t* s = image.Spare(block, 0);
      const bool last = k == c.blocks - 1;
      EXPECT_EQ(s[12] << 8 | s[13], last ? c.lastBytesUsed : 8192) << "block " << k;
      EXPECT_EQ(s[10] << 8 | s[11], last ? 0xFFFF : dev().blockLinks[block]) << "block " << k;
      block = dev().blockLinks[block];
    }
    EXPECT_EQ(block, 0);
    // The last block holds nothing when the size is a multiple of the block size.
    if (c.lastBytesUsed == 0) {
      int lastBlock = e.firstBlock;
      while (dev().blockLinks[lastBlock] != 0) lastBlock = dev().blockLinks[lastBlock];
      EXPECT_EQ(image.BlockData(lastBlock), Bytes(8192, 0x00));
    }
  }
}

TEST_F(TxFileTest, LargeGeometryBlockNumbersCarryTheOffset) {
  StartPlayer(200, true);
  const Bytes content = Pattern(16384 + 5, 13);
  const fs::path path = PcFile("big.mp3", content);
  ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();
  const DirEntry& e = dev().entries[0];
  EXPECT_EQ(e.firstBlock, 199);
  EXPECT_EQ(e.blockCount, 2);
  EXPECT_EQ(e.lastBlockBytes, 5);
  ImageFile image = SavedImage();
  auto spare = [&](int block) {
    Bytes s = image.SpareBytes(block, 0);
    s.resize(14);
    return s;
  };
  EXPECT_EQ(spare(199),
            (Bytes{'m', 'p', '3', 0, 0x00, 0x00, 0x30, 0x02, 0x30, 0xC7, 0x30, 0xC6, 0x40, 0x00}));
  EXPECT_EQ(spare(198),
            (Bytes{'m', 'p', '3', 0, 0x00, 0x01, 0x30, 0xC7, 0x30, 0xC6, 0xFF, 0xFF, 0x00, 0x05}));
  for (int sector = 1; sector < 32; ++sector) {
    EXPECT_EQ(image.SpareBytes(199, sector), Bytes(16, 0x00)) << sector;
  }
  EXPECT_EQ(image.BlockData(199), Bytes(content.begin(), content.begin() + 16384));
}

TEST_F(TxFileTest, AnEmptyFileDrawsNoProgress) {
  StartPlayer(300);
  const fs::path path = PcFile("empty", {});
  ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1);
  EXPECT_EQ(dev().entries[0].size, 0);
  EXPECT_EQ(dev().entries[0].blockCount, 1);
  EXPECT_EQ(dev().blockLinks[299], 0);
  EXPECT_EQ(ui_.Count("SetControlText"), 0);
  EXPECT_EQ(ui_.Count("MoveBar"), 0);
  EXPECT_EQ(ui_.pumps(), 1);
}

TEST_F(TxFileTest, NameAndTypeComeFromThePath) {
  struct Case {
    const char* file;  // created in the temporary folder under this very name
    const char* name;
    int isMp3;
  };
  const Case cases[] = {
      {"C:\\MUSIC\\Song.Mp3", "Song.Mp3", 1},
      {"D:\\My.Music\\track", "track", 0},
      {"LOUD.MP3", "LOUD.MP3", 1},
      {"song.mp3x", "song.mp3x", 0},
      {"mp3", "mp3", 0},
  };
  StartPlayer(400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = PcFile(c.file, Pattern(10, 3));
    ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();
    const DirEntry& e = dev().entries[dev().entryCount - 1];
    EXPECT_STREQ(e.name, c.name);
    EXPECT_EQ(e.isMp3, c.isMp3);
    EXPECT_EQ(dev().blockMap[e.firstBlock], c.isMp3 ? 0x6D : 0x65);
    ImageFile image = SavedImage();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.Spare(e.firstBlock)), 4),
              std::string(c.isMp3 ? "mp3" : "ext", 4));
  }
}

TEST_F(TxFileTest, APathWithoutSeparatorIsTheName) {
  StartPlayer(300);
  PcFile("song.mp3", Pattern(5, 4));
  CurrentFolder inFolder(folder_);
  ASSERT_EQ(TxFile(dev(), "song.mp3", window_), 1) << dev().GetErrorText();
  EXPECT_STREQ(dev().entries[0].name, "song.mp3");
  EXPECT_EQ(dev().entries[0].isMp3, 1);
}

TEST_F(TxFileTest, SpreadOutFreeBlocksMakeTheChainJumpDownward) {
  StartPlayer(300);
  for (int b : {298, 297, 295}) dev().SetBlockState(b, 0x65);
  const fs::path path = PcFile("a", Pattern(3 * 8192 + 1, 5));
  ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1);
  EXPECT_EQ(dev().entries[0].firstBlock, 299);
  EXPECT_EQ(dev().blockLinks[299], 296);
  EXPECT_EQ(dev().blockLinks[296], 294);
  EXPECT_EQ(dev().blockLinks[294], 293);
  EXPECT_EQ(dev().blockLinks[293], 0);
}

// --- Refusals: nothing in the record changes and the PC file is closed again --------------

TEST_F(TxFileTest, RefusalsChangeNothing) {
  StartPlayer(4096);
  const fs::path small = PcFile("small.txt", Pattern(20000, 6));  // count 3
  const fs::path sparse = folder_ / "sparse.bin";
  WriteFile(sparse, {});
  struct Case {
    const char* what;
    std::uintmax_t sparseSize;  // size of sparse.bin, when it is the file
    std::function<void(MPManDevice&)> prepare;
    int code;
    std::string text;
  };
  const std::string smallPath = small.string();
  const std::string sparsePath = sparse.string();
  const Case cases[] = {
      {"2^31 bytes", std::uintmax_t{1} << 31, nullptr, 12,
       "file '" + sparsePath + "' too large for device"},
      {"2^31 - 1 bytes", (std::uintmax_t{1} << 31) - 1, nullptr, 12,
       "file '" + sparsePath + "' needs more than 4094 blocks, too large for one directory entry"},
      {"4095 blocks", 4094u * 8192u, nullptr, 12,
       "file '" + sparsePath + "' needs more than 4094 blocks, too large for one directory entry"},
      // 4094 blocks are listable; this medium has no room for them.
      {"4094 blocks", 4094u * 8192u - 1, nullptr, 12,
       "not enough memory on device to upload '" + sparsePath + "'"},
      {"own info block in a chain", 0,
       [](MPManDevice& d) {
         // An entry whose chain runs through block 3, the next entry's info block.
         d.entryCount = 0;
         DirEntry& e = d.entries[0];
         std::memset(&e, 0, sizeof e);
         std::strcpy(e.name, "old");
         e.firstBlock = 4000;
         e.blockCount = 2;
         d.blockLinks[4000] = 5;
         d.blockLinks[5] = 0;
         d.blockMap[4000] = d.blockMap[5] = 0x65;
         d.blockMap[2] = 'E';
         d.blockMap[3] = 'e';
         d.entryCount = 1;
       },
       8, "directory blocks 4 and 5 in use by a file, initialization recommended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartPlayer(4096);
    if (c.prepare) c.prepare(dev());
    if (c.sparseSize != 0) fs::resize_file(sparse, c.sparseSize);
    const std::string& path = c.sparseSize != 0 ? sparsePath : smallPath;
    DirectoryCopy before(dev());
    const int descriptors = OpenDescriptors();
    EXPECT_EQ(TxFile(dev(), path.c_str(), window_), 0);
    EXPECT_EQ(dev().GetErrorCode(), c.code);
    EXPECT_EQ(dev().GetErrorText(), c.text.substr(0, 127));
    EXPECT_TRUE(before.Same(dev()));
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
  EXPECT_EQ(ui_.pumps(), 0);
}

TEST_F(TxFileTest, SpaceBoundariesAreCountPlusTwoFreeAndCountAllocatable) {
  struct Case {
    const char* what;
    int freeBlocks;
    int allocatable;
    int result;
  };
  const Case cases[] = {
      {"free count + 1", 4, 1000, 0},
      {"free count + 2", 5, 1000, 1},
      {"allocatable count - 1", 4000, 2, 0},
      {"allocatable count", 4000, 3, 1},
  };
  const fs::path path = PcFile("small.txt", Pattern(20000, 7));  // count 3
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartPlayer(4096);
    for (int b = 130; b < 4096 - c.allocatable; ++b) dev().blockMap[b] = 0x65;
    dev().freeBlocks = c.freeBlocks;
    DirectoryCopy before(dev());
    EXPECT_EQ(TxFile(dev(), path.c_str(), window_), c.result) << dev().GetErrorText();
    if (c.result == 0) {
      EXPECT_EQ(dev().GetErrorCode(), 12);
      EXPECT_EQ(dev().GetErrorText(),
                ("not enough memory on device to upload '" + path.string() + "'").substr(0, 127));
      EXPECT_TRUE(before.Same(dev()));
    }
    if (c.result == 1) {
      EXPECT_EQ(dev().freeBlocks, c.freeBlocks - 3);
    }
  }
}

TEST_F(TxFileTest, TheEntryLimitComesBeforeTheFileIsOpened) {
  StartPlayer(300);
  dev().entryCount = 64;
  DirectoryCopy before(dev());
  EXPECT_EQ(TxFile(dev(), (folder_ / "does-not-exist").c_str(), window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), 11);
  EXPECT_STREQ(dev().GetErrorText(), "max number of directory entries (64) already in use");
  EXPECT_TRUE(before.Same(dev()));
}

TEST_F(TxFileTest, AFileThatCannotBeOpenedOrSizedIsRefused) {
  StartPlayer(300);
  const std::string missing = (folder_ / "missing.mp3").string();
  DirectoryCopy before(dev());
  EXPECT_EQ(TxFile(dev(), missing.c_str(), window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), 13);
  EXPECT_EQ(dev().GetErrorText(), "unable to open '" + missing + "' for read");

  // A folder opens for reading here, but has no file size.
  const int descriptors = OpenDescriptors();
  const std::string folder = folder_.string();
  EXPECT_EQ(TxFile(dev(), folder.c_str(), window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), 14);
  EXPECT_EQ(dev().GetErrorText(), "stat() failed for '" + folder + "'");
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(before.Same(dev()));
}

// --- Failures in the block loop: what stays in the record ----------------------------------

TEST_F(TxFileTest, CancelBeforeTheFirstBlockLeavesTheEntryCountedButNoBlockUsed) {
  StartPlayer(300);
  const fs::path path = PcFile("c.txt", Pattern(20000, 8));
  ui_.CancelAtPump(1);
  const int used = dev().usedBlocks;
  const int free = dev().freeBlocks;
  EXPECT_EQ(TxFile(dev(), path.c_str(), window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), 17);
  EXPECT_STREQ(dev().GetErrorText(), "operation interrupted");
  // Nothing is undone: the entry stays filled and counted with all its blocks.
  EXPECT_EQ(dev().entryCount, 1);
  EXPECT_EQ(dev().usedBlocks, used + 3);
  EXPECT_EQ(dev().freeBlocks, free - 3);
  EXPECT_STREQ(dev().entries[0].name, "c.txt");
  EXPECT_EQ(dev().entries[0].size, 20000);
  EXPECT_EQ(dev().entries[0].blockCount, 3);
  EXPECT_EQ(dev().entries[0].firstBlock, 299);
  EXPECT_EQ(dev().blockMap[299], 0xFF);
  EXPECT_TRUE(SavedImage().Erased(299));
}

TEST_F(TxFileTest, CancelInTheMiddleStopsBeforeTheNextBlock) {
  StartPlayer(300);
  const Bytes content = Pattern(20000, 9);
  const fs::path path = PcFile("c.txt", content);
  ui_.CancelAtPump(3);
  const int descriptors = OpenDescriptors();
  EXPECT_EQ(TxFile(dev(), path.c_str(), window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), 17);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // Blocks 0 and 1 written, marked and linked; block 2 named by the link but untouched.
  EXPECT_EQ(dev().blockMap[299], 0x65);
  EXPECT_EQ(dev().blockMap[298], 0x65);
  EXPECT_EQ(dev().blockLinks[298], 297);
  EXPECT_EQ(dev().blockMap[297], 0xFF);
  ImageFile image = SavedImage();
  EXPECT_EQ(image.BlockData(298), Bytes(content.begin() + 8192, content.begin() + 16384));
  EXPECT_TRUE(image.Erased(297));
}

TEST_F(TxFileTest, AFileThatShrinksFailsAtTheFirstBlockItCannotFill) {
  StartPlayer(300);
  const fs::path path = PcFile("shrinks.txt", Pattern(20000, 10));
  ui_.OnPump([&](int pump) {
    if (pump == 2) fs::resize_file(path, 100);
  });
  const int descriptors = OpenDescriptors();
  EXPECT_EQ(TxFile(dev(), path.c_str(), window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), 15);
  EXPECT_EQ(dev().GetErrorText(), "error reading from file '" + path.string() + "'");
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // Block 1 marked and linked to a successor that is not marked; not written.
  EXPECT_EQ(dev().blockMap[298], 0x65);
  EXPECT_EQ(dev().blockLinks[298], 297);
  EXPECT_EQ(dev().blockMap[297], 0xFF);
  EXPECT_TRUE(SavedImage().Erased(298));
}

TEST_F(TxFileTest, ABlockThatCannotBeWrittenStopsTheUpload) {
  const fs::path path = PcFile("w.txt", Pattern(20000, 11));
  // Measure where block 1's write begins on a sound player, then cut the power there.
  StartPlayer(300);
  std::uint64_t cutAt = 0;
  ui_.OnPump([&](int pump) {
    if (pump == 2) cutAt = player_->accessCount();
  });
  ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1);
  ASSERT_NE(cutAt, 0u);
  ui_.OnPump(nullptr);
  fs::remove(image());

  sim::SimOptions options;
  options.blocks = 300;
  options.powerCutAfter = static_cast<long>(cutAt);
  StartPlayer(options);
  const int descriptors = OpenDescriptors();
  EXPECT_EQ(TxFile(dev(), path.c_str(), window_), 0);
  EXPECT_EQ(dev().GetErrorCode(), 6);
  EXPECT_STREQ(dev().GetErrorText(), "too many retries for tx block");
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(dev().blockMap[298], 0x65);
  EXPECT_EQ(dev().blockLinks[298], 297);
  EXPECT_EQ(dev().blockMap[297], 0xFF);
}

}  // namespace
}  // namespace mpman::test
