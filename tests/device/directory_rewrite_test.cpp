// Which entry blocks TxDirectory sends: only those whose bytes differ from what the player
// holds at that position, as the record knows it from the read or its last successful write;
// every one when it knows nothing (a read or a write that failed, a format). Block 0 always,
// and last. Whatever it leaves out, the flash ends up as a write of every block leaves it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/errors.h"
#include "tests/device/command_log.h"
#include "tests/device/sim_rig.h"
#include "tests/support/test_clock.h"

namespace mpman::test {
namespace {

constexpr int kBlocks = 300;

// A cable that can be pulled: while out, nothing reaches the player and every status read
// shows no answer, so an operation fails without the player seeing half a command.
class Cable final : public ForwardingPortIo {
 public:
  explicit Cable(PortIo& target) : ForwardingPortIo(target) {}
  std::uint8_t In(std::uint16_t port) override {
    return plugged ? ForwardingPortIo::In(port) : 0x00;
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    if (plugged) ForwardingPortIo::Out(port, value);
  }
  bool plugged = true;
};

// The player's whole flash, data and spare bytes.
std::vector<std::uint8_t> Flash(sim::SimPlayer& sim) {
  std::vector<std::uint8_t> bytes;
  for (int b = 0; b < sim.blockCount(); ++b) {
    for (int s = 0; s < sim.sectorsPerBlock(); ++s) {
      bytes.insert(bytes.end(), sim.SectorData(b, s), sim.SectorData(b, s) + kSectorDataBytes);
      bytes.insert(bytes.end(), sim.SectorSpare(b, s), sim.SectorSpare(b, s) + kSectorSpareBytes);
    }
  }
  return bytes;
}

// Four entries written and read back: two with data blocks, two without any.
class Rewrite {
 public:
  Rewrite() : rig_(kBlocks, false, false), log_(rig_.sim()), cable_(log_) {
    MPManDevice& d = rig_.dev();
    DirectoryBuilder b(d);
    b.Blank(kBlocks);
    b.Add("one.mp3", 1, 2 * d.link.blockSize - 100, Down(kBlocks - 1, 2));
    b.Add("two.txt", 0, 100, {kBlocks - 3});
    b.Add("empty-a.txt", 0, 0, {});
    b.Add("empty-b.txt", 0, 0, {});
    EXPECT_EQ(d.TxDirectory(), 1) << d.GetErrorText();
    d.Attach(&cable_, &clock_);
    EXPECT_EQ(d.RxDirectory(), 1) << d.GetErrorText();
  }

  MPManDevice& dev() { return rig_.dev(); }
  sim::SimPlayer& sim() { return rig_.sim(); }
  CommandLog& log() { return log_; }
  Cable& cable() { return cable_; }

  void Rename(int position, const char* name) {
    DirEntry& entry = dev().entries[position];
    std::memset(entry.name, 0, sizeof entry.name);
    std::strcpy(entry.name, name);
  }
  void Swap(std::uint32_t a, std::uint32_t b) {
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(dev().entryCount); ++i) {
      order.push_back(i == a ? b : i == b ? a : i);
    }
    ASSERT_EQ(dev().ReorderEntries(order.data(), static_cast<std::uint32_t>(order.size())), 1);
  }
  void Write() { ASSERT_EQ(dev().TxDirectory(), 1) << dev().GetErrorText(); }

 private:
  SimRig rig_;
  CommandLog log_;
  Cable cable_;
  TestClock clock_;
};

struct RewriteCase {
  const char* what;
  std::function<void(Rewrite&)> before;  // the job up to its directory write
  std::vector<int> written;              // the blocks that write sends, in order
};

// Block 0 goes out, last, only when a byte of it changes: the map, a marker, a type.
TEST(DirectoryRewrite, SendsOnlyTheBlocksThatChangeBlock0Last) {
  const std::vector<int> all = {2, 3, 4, 5, 6, 7, 8, 9, 0};
  const std::vector<RewriteCase> cases = {
      {"nothing changed", [](Rewrite&) {}, {}},
      {"a rename sends the info block", [](Rewrite& r) { r.Rename(1, "renamed.txt"); }, {5}},
      {"a new type: the info block's tag",
       [](Rewrite& r) { r.dev().entries[1].isMp3 = 1; },
       {5, 0}},
      {"two rows trade places", [](Rewrite& r) { r.Swap(0, 1); }, {2, 3, 4, 5, 0}},
      // Lists of no data blocks are the same list at either place: only the names move, and
      // the map stays.
      {"two rows without data blocks trade places", [](Rewrite& r) { r.Swap(2, 3); }, {7, 9}},
      // Every later row moves down; "empty-b.txt" takes the place of a list like its own.
      {"the first row deleted",
       [](Rewrite& r) { ASSERT_EQ(r.dev().DeleteEntryAt(0), 1); },
       {2, 3, 4, 5, 7, 0}},
      {"the last row deleted", [](Rewrite& r) { ASSERT_EQ(r.dev().DeleteEntryAt(3), 1); }, {0}},
      {"a new row",
       [](Rewrite& r) {
         MPManDevice& d = r.dev();
         DirEntry& entry = d.entries[d.entryCount++];
         entry = DirEntry{};
         std::strcpy(entry.name, "new.mp3");
         entry.isMp3 = 1;
         entry.size = 10;
         entry.blockCount = 1;
         entry.lastBlockBytes = 10;
         entry.firstBlock = kBlocks - 10;
         d.SetBlockState(entry.firstBlock, 'm');
       },
       {10, 11, 0}},
      {"a write after a successful one knows what it wrote",
       [](Rewrite& r) {
         r.Rename(1, "renamed.txt");
         r.Write();
       },
       {}},
      {"after a write that moved rows, a rename",
       [](Rewrite& r) {
         ASSERT_EQ(r.dev().DeleteEntryAt(0), 1);
         r.Write();
         r.Rename(0, "renamed.txt");
       },
       {3}},
      {"after a write that failed, every block",
       [](Rewrite& r) {
         r.Rename(1, "renamed.txt");
         r.cable().plugged = false;
         EXPECT_EQ(r.dev().TxDirectory(), 0);
         r.cable().plugged = true;
       },
       all},
      {"after a read that failed, every block",
       [](Rewrite& r) {
         r.cable().plugged = false;
         EXPECT_EQ(r.dev().RxDirectory(), 0);
         r.cable().plugged = true;
       },
       all},
      // A listed number past the medium's largest makes the reader stop at the third entry.
      {"after a read refused as corrupt, every block",
       [](Rewrite& r) {
         r.sim().SectorData(6, 0)[2 * 2] = 0x20;
         EXPECT_EQ(r.dev().RxDirectory(), 0);
         EXPECT_EQ(r.dev().GetErrorCode(), err::kCorrupt);
         r.sim().SectorData(6, 0)[2 * 2] = 0x00;
       },
       all},
      {"after the port is set up again, every block",
       [](Rewrite& r) { ASSERT_EQ(r.dev().Setup(0x378), 1); }, all},
      {"after a format, every block", [](Rewrite& r) { ASSERT_EQ(r.dev().Format(nullptr), 1); },
       all},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rewrite r;
    c.before(r);
    r.log().Clear();
    r.Write();
    EXPECT_EQ(WrittenBlocks(r.log().heard()), c.written);

    // What was left alone already held what a write of every block puts there.
    const std::vector<std::uint8_t> flash = Flash(r.sim());
    r.dev().onPlayer.Forget();
    r.log().Clear();
    r.Write();
    EXPECT_EQ(WrittenBlocks(r.log().heard()).size(),
              static_cast<std::size_t>(1 + 2 * r.dev().entryCount));
    EXPECT_TRUE(Flash(r.sim()) == flash);
    for (const std::string& v : r.sim().violations()) ADD_FAILURE() << "violation: " << v;
  }
}

}  // namespace
}  // namespace mpman::test
