// The player's memory after each job of a sequence (put, rename, new order, delete of the first
// row, delete of the last, put again) is what a directory write of every block leaves, except
// that the blocks of entries that did not change are not written again. To make those blocks
// show, the start image carries bytes the reader never reads (a header block's last sector,
// an info block's sector 0 data) that any write of the block clears.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"

namespace mpman::test {
namespace {

constexpr int kSectorBytes = kSectorDataBytes + kSectorSpareBytes;
constexpr int kBlockBytes = 16 * kSectorBytes;

class RewriteImageTest : public SimFixture {
 protected:
  // Three files on the player, then the bytes no read looks at, in every entry's blocks.
  void SetUp() override {
    SimFixture::SetUp();
    options_.blocks = 1024;
    StartPlayer(options_);
    for (int i = 0; i < 3; ++i) {
      const fs::path path = PcFile("file" + std::to_string(i) + ".mp3", Pattern(9000 + i, i));
      ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();
    }
    ASSERT_EQ(dev().TxDirectory(), 1);
    for (int i = 0; i < 3; ++i) {
      std::memset(player_->SectorData(2 + 2 * i, 15), 0xA5, kSectorDataBytes);
      std::memset(player_->SectorData(3 + 2 * i, 0), 0x5A, kSectorDataBytes);
    }
    std::string error;
    ASSERT_TRUE(player_->Save(&error)) << error;
    fs::copy_file(image(), folder_ / "start.img", fs::copy_options::overwrite_existing);
  }

  // The image after each job, each job a record of its own that reads the directory, makes
  // its change and writes; whole: every write sends every block, as when nothing is known.
  std::vector<Bytes> Run(bool whole) {
    fs::copy_file(folder_ / "start.img", image(), fs::copy_options::overwrite_existing);
    const fs::path four = PcFile("four.mp3", Pattern(20000, 4));
    const fs::path five = PcFile("five.txt", Pattern(100, 5));
    const std::vector<std::function<void(MPManDevice&)>> jobs = {
        [&](MPManDevice& d) { ASSERT_EQ(TxFile(d, four.c_str(), window_), 1); },
        [](MPManDevice& d) {
          std::memset(d.entries[1].name, 0, sizeof d.entries[1].name);
          std::strcpy(d.entries[1].name, "second.mp3");
        },
        [](MPManDevice& d) {
          const std::uint32_t order[] = {1, 0, 2, 3};
          ASSERT_EQ(d.ReorderEntries(order, 4), 1);
        },
        [](MPManDevice& d) { ASSERT_EQ(d.DeleteEntryAt(0), 1); },
        [](MPManDevice& d) { ASSERT_EQ(d.DeleteEntryAt(d.entryCount - 1), 1); },
        [&](MPManDevice& d) { ASSERT_EQ(TxFile(d, five.c_str(), window_), 1); },
    };
    std::vector<Bytes> images;
    for (const auto& job : jobs) {
      StartPlayer(options_, false);
      job(dev());
      if (whole) dev().onPlayer.Forget();
      EXPECT_EQ(dev().TxDirectory(), 1) << dev().GetErrorText();
      device_->Release();  // saves the image
      images.push_back(ReadFile(image()));
    }
    return images;
  }

  sim::SimOptions options_;
};

TEST_F(RewriteImageTest, EachJobLeavesTheWholeWritesImageButForTheBlocksOfUnchangedEntries) {
  const std::vector<Bytes> partial = Run(false);
  const std::vector<Bytes> whole = Run(true);
  ASSERT_EQ(partial.size(), whole.size());
  // The blocks that still hold the unread bytes after each job: those of the entries that no
  // job so far moved or changed.
  const std::vector<std::set<int>> kept = {
      {2, 3, 4, 5, 6, 7},  // put: the three old entries stay
      {2, 3, 4, 6, 7},     // rename of row 2: its info block
      {6, 7},              // rows 1 and 2 trade places
      {},                  // delete of row 1: every row moves
      {},
      {},
  };
  const Bytes start = ReadFile(folder_ / "start.img");
  for (std::size_t j = 0; j < partial.size(); ++j) {
    SCOPED_TRACE("after job " + std::to_string(j + 1));
    ASSERT_EQ(partial[j].size(), whole[j].size());
    std::set<int> differing;
    for (int b = 0; b < static_cast<int>(partial[j].size()) / kBlockBytes; ++b) {
      const auto at = static_cast<std::ptrdiff_t>(b) * kBlockBytes;
      if (std::memcmp(partial[j].data() + at, whole[j].data() + at, kBlockBytes) == 0) continue;
      differing.insert(b);
      // Left as it was at the start, unread bytes and all.
      EXPECT_EQ(std::memcmp(partial[j].data() + at, start.data() + at, kBlockBytes), 0)
          << "block " << b;
    }
    EXPECT_EQ(differing, kept[j]);
  }
}

}  // namespace
}  // namespace mpman::test
