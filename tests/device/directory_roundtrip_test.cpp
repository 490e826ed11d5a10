// A directory written with TxDirectory and read back with RxDirectory gives the same
// entries, links, map and counters, up to what the reader derives by itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/device/sim_rig.h"

namespace mpman::test {
namespace {

using namespace layout;

struct Geo {
  const char* what;
  int large;
  int blocks;
};
void PrintTo(const Geo& g, std::ostream* os) {
  *os << g.what;
}

class RoundTripTest : public testing::TestWithParam<Geo> {};

TEST_P(RoundTripTest, WhatIsWrittenReadsBackTheSame) {
  const Geo g = GetParam();
  SimRig rig(g.blocks, g.large != 0, false);
  MPManDevice& d = rig.dev();
  const int T = g.blocks;
  const int B = d.link.blockSize;
  const std::string name235(235, 'x');
  const std::string name300 = std::string(235, 'y') + std::string(65, 'z');

  DirectoryBuilder b(d);
  b.Blank(T);
  b.MarkBad(6);  // under entry 2's header marker
  b.MarkBad(200);
  b.MarkBad(T - 5);
  struct Expect {
    std::string name;
    int isMp3, size, blockCount;
    std::vector<int> chain;
  };
  std::vector<int> longChain = Down(T - 20, 300);  // needs a second header-block sector
  const std::vector<Expect> expect = {
      {"Song One.MP3", 1, 3 * B + 100, 4, Down(T - 1, 4)},
      {"notes.txt", 0, 2 * B + 1, 3, {T - 6, T - 8, 140}},  // jumps over bad and used blocks
      {name235, 1, 299 * B + 7, 300, longChain},
      {"empty", 0, 0, 0, {}},
      // As the upload leaves a file of whole blocks: one trailing block more than the size
      // needs; read back, blockCount follows the size.
      {"exact.bin", 0, 2 * B, 2, {T - 7, T - 9, T - 10}},
      {name300, 1, 10, 1, {150}},
  };
  for (const Expect& e : expect) b.Add(e.name.c_str(), e.isMp3, e.size, e.chain);
  d.mapSpareWord = 0x4711;
  ASSERT_EQ(d.TxDirectory(), 1) << d.GetErrorText();

  // Read into a record full of rubbish, so that everything must come from the player.
  std::memset(static_cast<DeviceDirectory*>(&d), 0xA5, sizeof(DeviceDirectory));
  ASSERT_EQ(d.RxDirectory(), 1) << d.GetErrorText();
  rig.ExpectNoViolations();

  EXPECT_EQ(d.totalBlocks, T);
  EXPECT_EQ(d.entryCount, 6);
  EXPECT_EQ(d.mapSpareWord, 0x4711);
  // 2 reserved, 12 marker bytes, 311 chain blocks, 2 bad blocks not under a marker.
  EXPECT_EQ(d.usedBlocks, 327);
  EXPECT_EQ(d.badBlocks, 2);
  EXPECT_EQ(d.freeBlocks, T - 327);

  std::vector<std::uint16_t> links(kMaxBlocks, 0);
  std::vector<std::uint8_t> map(kMaxBlocks, kFree);
  map[200] = kBad;
  map[T - 5] = kBad;
  for (std::size_t i = 0; i < expect.size(); ++i) {
    const Expect& e = expect[i];
    const DirEntry& got = d.entries[i];
    SCOPED_TRACE(e.name.substr(0, 20));
    EXPECT_EQ(std::string(got.name), e.name.substr(0, 235));
    EXPECT_EQ(got.isMp3, e.isMp3);
    EXPECT_EQ(got.size, e.size);
    EXPECT_EQ(got.firstBlock, e.chain.empty() ? 0 : e.chain.front());
    EXPECT_EQ(got.blockCount, e.blockCount);
    EXPECT_EQ(got.lastBlockBytes, e.size % B);

    const int h = 2 + 2 * static_cast<int>(i);
    std::vector<int> listed = {h, h + 1};
    listed.insert(listed.end(), e.chain.begin(), e.chain.end());
    for (std::size_t k = 0; k < listed.size(); ++k) {
      map[listed[k]] = kListedInUse;  // letters come back as one in-use value
      if (k + 1 < listed.size()) links[listed[k]] = static_cast<std::uint16_t>(listed[k + 1]);
    }
  }
  EXPECT_EQ(std::vector<std::uint16_t>(d.blockLinks, d.blockLinks + kMaxBlocks), links);
  EXPECT_EQ(std::vector<std::uint8_t>(d.blockMap, d.blockMap + kMaxBlocks), map);

  // A second write of what was read leaves the same directory behind.
  DeviceDirectory first = d.GetDirectory();
  ASSERT_EQ(d.TxDirectory(), 1);
  ASSERT_EQ(d.RxDirectory(), 1);
  EXPECT_EQ(std::memcmp(&first, &d.GetDirectory(), sizeof first), 0);
}

INSTANTIATE_TEST_SUITE_P(Geometries, RoundTripTest,
                         testing::Values(Geo{"standard", 0, 4096}, Geo{"large", 1, 1100}),
                         [](const testing::TestParamInfo<Geo>& param) {
                           return std::string(param.param.what);
                         });

TEST(ReadDerived, BlockCountFollowsTheSize) {
  struct Case {
    int size, blockCount, lastBlockBytes;
  };
  const Case cases[] = {{8192, 1, 0}, {8193, 2, 1}, {0, 0, 0}, {8191, 1, 8191}};
  SimRig rig(1000, false, false);
  DirectoryBuilder b(rig.dev());
  b.Blank(1000);
  for (const Case& c : cases) b.Add("f", 0, c.size, {});
  ASSERT_EQ(rig.dev().TxDirectory(), 1);
  ASSERT_EQ(rig.dev().RxDirectory(), 1);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].size);
    EXPECT_EQ(rig.dev().entries[i].blockCount, cases[i].blockCount);
    EXPECT_EQ(rig.dev().entries[i].lastBlockBytes, cases[i].lastBlockBytes);
  }
}

}  // namespace
}  // namespace mpman::test
