// Players whose directory was damaged on purpose, one fault each: the reader keeps every entry
// and names the unsound one's fault, its download is refused before any PC file is made, and
// deleting it frees no block that another entry still lists.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "device/chain.h"
#include "device/directory_check.h"
#include "device/entry_fault.h"
#include "device/errors.h"
#include "device/layout.h"
#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"

namespace mpman::test {
namespace {

// The stored player: three files. Blocks come from the top of the 400-block medium down:
// a.bin 399 398 397, b.bin 396 395, c.mp3 394.
const char* const kNames[] = {"a.bin", "b.bin", "c.mp3"};
const std::size_t kSizes[] = {20000, 9000, 100};

struct Damage {
  const char* what;
  int entry;  // the entry the damage makes unsound
  void (*apply)(sim::SimPlayer& player);
  EntryFaultKind kind;
  const char* text;                // the refusal of its download
  int alsoUnsound;                 // another entry the damage makes unsound, or -1
  std::vector<std::string> check;  // the check's findings; "" for one not compared as text
};

// Word w of entry k's header list.
void SetListWord(sim::SimPlayer& player, int k, int w, int value) {
  std::uint8_t* at = player.SectorData(2 + 2 * k, w / 256) + 2 * (w % 256);
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
// The size of entry k, in its info block's sector 1.
void SetSize(sim::SimPlayer& player, int k, std::uint32_t size) {
  layout::PutBig32(player.SectorSpare(3 + 2 * k, 1), size);
}

const Damage kDamages[] = {
    {"a block listed twice",
     1,
     [](sim::SimPlayer& p) { SetListWord(p, 1, 3, 396); },
     kFaultBlockListedTwice,
     "entry 2 ('b.bin') lists block 396 twice, delete it to repair the player",
     -1,
     {"entry 2 'b.bin': block 396 listed twice (1 block listed again)",
      "block 395 is marked used but no file holds it"}},
    {"a block of another entry",
     1,
     [](sim::SimPlayer& p) { SetListWord(p, 1, 3, 397); },
     kFaultSharedBlock,
     "entry 2 ('b.bin') shares block 397 with entry 1, delete it to repair the player",
     0,
     {"entries 1 'a.bin' and 2 'b.bin' share block 397 (1 block)",
      "block 395 is marked used but no file holds it",
      "entry 2 'b.bin': block 396's own record places it elsewhere (another file's block, or one "
      "no file holds)"}},
    {"a block past the medium",
     2,
     [](sim::SimPlayer& p) { SetListWord(p, 2, 2, 5000); },
     kFaultBeyondMedium,
     "entry 3 ('c.mp3') lists block 5000 beyond the end of the medium, delete it to repair "
     "the player",
     -1,
     {"entry 3 'c.mp3': block 5000 lies beyond the medium's 400 blocks (1 block)",
      "entry 3 'c.mp3': its info block's record names blocks 6, 7 and 394 as its header, "
      "info and first data block, where its list has 6, 7 and 5000",
      "block 394 is marked used but no file holds it"}},
    {"a directory block as data",
     2,
     [](sim::SimPlayer& p) { SetListWord(p, 2, 2, 4); },
     kFaultDirectoryBlock,
     "entry 3 ('c.mp3') lists directory block 4 as data, delete it to repair the player",
     -1,
     {"entry 3 'c.mp3': data block 4 lies on the directory blocks (1 block)",
      "entry 3 'c.mp3': its info block's record names blocks 6, 7 and 394 as its header, "
      "info and first data block, where its list has 6, 7 and 4",
      "block 394 is marked used but no file holds it"}},
    // The header block of a position no entry uses is still never a data block.
    {"a directory block of an unused position as data",
     2,
     [](sim::SimPlayer& p) { SetListWord(p, 2, 2, 16); },
     kFaultDirectoryBlock,
     "entry 3 ('c.mp3') lists directory block 16 as data, delete it to repair the player",
     -1,
     {"entry 3 'c.mp3': data block 16 lies on the directory blocks (1 block)",
      "entry 3 'c.mp3': its info block's record names blocks 6, 7 and 394 as its header, "
      "info and first data block, where its list has 6, 7 and 16",
      "block 394 is marked used but no file holds it"}},
    // A block the map calls free goes to the next upload; one it calls bad holds nothing.
    {"a block the map marks free",
     2,
     [](sim::SimPlayer& p) { SetListWord(p, 2, 2, 200); },
     kFaultUnmappedBlock,
     "entry 3 ('c.mp3') lists block 200, which the map marks free or bad, delete it to repair "
     "the player",
     -1,
     {"entry 3 'c.mp3': block 200 is marked free or bad in the map (1 block)",
      "entry 3 'c.mp3': its info block's record names blocks 6, 7 and 394 as its header, "
      "info and first data block, where its list has 6, 7 and 200",
      "block 394 is marked used but no file holds it",
      "entry 3 'c.mp3': block 200's own record places it elsewhere (another file's block, or one "
      "no file holds)"}},
    {"a block the map marks bad",
     0,
     [](sim::SimPlayer& p) { p.SectorData(0, 0)[398] = layout::kBad; },
     kFaultUnmappedBlock,
     "entry 1 ('a.bin') lists block 398, which the map marks free or bad, delete it to repair "
     "the player",
     -1,
     {"entry 1 'a.bin': block 398 is marked free or bad in the map (1 block)"}},
    {"a negative size",
     1,
     [](sim::SimPlayer& p) { SetSize(p, 1, static_cast<std::uint32_t>(-5)); },
     kFaultBadSize,
     "entry 2 ('b.bin') has an impossible size of -5 bytes, delete it to repair the player",
     -1,
     {"entry 2 'b.bin': a size of -5 bytes is impossible"}},
    {"a size that its blocks do not hold",
     0,
     [](sim::SimPlayer& p) { SetSize(p, 0, 1); },
     kFaultLengthMismatch,
     "entry 1 ('a.bin') lists 3 blocks for 1 bytes, delete it to repair the player",
     -1,
     {"entry 1 'a.bin': 3 blocks listed for 1 bytes",
      "entry 1 'a.bin': block 399's own record places it elsewhere (another file's block, or one "
      "no file holds)"}},
    {"a name with a folder in it",
     2,
     [](sim::SimPlayer& p) { std::memcpy(p.SectorSpare(7, 1) + 4, "x/c", 3); },
     kFaultBadName,
     "entry 3 ('x/cp3') cannot be saved: its name holds a '/'; delete it in the contents "
     "dialog",
     -1,
     {"entry 3: the name 'x/cp3' holds a '/'"}},
    {"word 0 naming another entry's block",
     1,
     [](sim::SimPlayer& p) { SetListWord(p, 1, 0, 397); },
     kFaultForeignHead,
     "entry 2 ('b.bin') has a list naming block 397 for its own, delete it to repair the player",
     -1,
     {"entry 2 'b.bin': the list begins with blocks 397 and 5, not with its own header and info "
      "blocks 4 and 5"}},
    {"word 1 naming another entry's block",
     2,
     [](sim::SimPlayer& p) { SetListWord(p, 2, 1, 396); },
     kFaultForeignHead,
     "entry 3 ('c.mp3') has a list naming block 396 for its own, delete it to repair the player",
     -1,
     {"entry 3 'c.mp3': the list begins with blocks 6 and 396, not with its own header and info "
      "blocks 6 and 7"}},
    {"a list that ends before its info block",
     2,
     [](sim::SimPlayer& p) { SetListWord(p, 2, 1, 0); },
     kFaultForeignHead,
     "entry 3 ('c.mp3') has a list without its own header and info blocks, delete it to "
     "repair the player",
     -1,
     {"entry 3 'c.mp3': 0 blocks listed for 100 bytes",
      "entry 3 'c.mp3': the list ends before it names its own header and info blocks",
      "entry 3 'c.mp3': its info block's record names blocks 6, 7 and 394 as its header, "
      "info and first data block, where its list has 6, 7 and 0",
      "block 394 is marked used but no file holds it"}},
    // Blocks 6 and 7 hold the entry's own header and info block, but its marker stands at 8:
    // the player's own view of the entry is not the one the reader takes.
    {"a marker after a gap",
     2,
     [](sim::SimPlayer& p) {
       std::uint8_t* map = p.SectorData(0, 0);
       map[8] = map[6];
       map[9] = map[7];
       map[6] = map[7] = layout::kFree;
     },
     kFaultMisplacedMarker,
     "entry 3 ('c.mp3') has its marker at block 8, not at its header block, delete it to "
     "repair the player",
     -1,
     {"entry 3 'c.mp3': its marker stands at block 8, not at its header block 6",
      "blocks 8 to 9 are marked used but no file holds them (2 blocks)"}},
    // Words that name no block at all are the fault of their row alone, as the hosts read.
    {"a list word of 8192",
     0,
     [](sim::SimPlayer& p) { SetListWord(p, 0, 2, 8192); },
     kFaultBeyondMedium,
     "entry 1 ('a.bin') lists block 8192 beyond the end of the medium, delete it to repair "
     "the player",
     -1,
     {"entry 1 'a.bin': block 8192 lies beyond the medium's 400 blocks (1 block)",
      "entry 1 'a.bin': its info block's record names blocks 2, 3 and 399 as its header, info "
      "and first data block, where its list has 2, 3 and 8192",
      "block 399 is marked used but no file holds it"}},
    {"a list word of 0xFFFF",
     0,
     [](sim::SimPlayer& p) { SetListWord(p, 0, 3, 0xFFFF); },
     kFaultBeyondMedium,
     "entry 1 ('a.bin') lists block 65535 beyond the end of the medium, delete it to repair "
     "the player",
     -1,
     {"entry 1 'a.bin': block 65535 lies beyond the medium's 400 blocks (1 block)",
      "block 398 is marked used but no file holds it"}},
    // An erased header block: 0xFFFF in every word, its own two included.
    {"an erased header block",
     1,
     [](sim::SimPlayer& p) {
       for (int s = 0; s < 16; ++s) std::memset(p.SectorData(4, s), 0xFF, 512);
     },
     kFaultForeignHead,
     "entry 2 ('b.bin') has a list naming block 65535 for its own, delete it to repair the "
     "player",
     -1,
     {"", "", "", "", "blocks 395 to 396 are marked used but no file holds them (2 blocks)"}},
    // The info block's own record names another file's first block: a list and an info block
    // of two files.
    {"an info block naming another first block",
     1,
     [](sim::SimPlayer& p) { layout::PutBig16(p.SectorSpare(5, 0) + 10, 399); },
     kFaultInfoRecord,
     "entry 2 ('b.bin') has an info block that does not match its list",
     -1,
     {"entry 2 'b.bin': its info block's record names blocks 4, 5 and 399 as its header, info "
      "and first data block, where its list has 4, 5 and 396"}},
    {"an info block of another position",
     2,
     [](sim::SimPlayer& p) { layout::PutBig16(p.SectorSpare(7, 0) + 6, 4); },
     kFaultInfoRecord,
     "entry 3 ('c.mp3') has an info block that does not match its list",
     -1,
     {"entry 3 'c.mp3': its info block's record names blocks 4, 7 and 394 as its header, info "
      "and first data block, where its list has 6, 7 and 394"}},
    // What a cut during an old directory write left: an info block never written, whose
    // size reads as -1 and whose name is 236 bytes of 0xFF.
    {"an erased info block",
     1,
     [](sim::SimPlayer& p) {
       for (int s = 0; s < 16; ++s) std::memset(p.SectorSpare(5, s), 0xFF, 16);
     },
     kFaultBadSize,
     nullptr,
     -1,
     {"", "", "", ""}},
};

class DamagedEntryTest : public SimFixture, public testing::WithParamInterface<Damage> {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    rowFaultsOnly_ = 1;
    options_.blocks = 400;
    StartPlayer(options_);
    for (int k = 0; k < 3; ++k) {
      const fs::path path = PcFile(kNames[k], Pattern(kSizes[k], 30 + k));
      ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();
    }
    ASSERT_EQ(dev().TxDirectory(), 1);
    GetParam().apply(*player_);
    device_->Release();
    StartPlayer(options_, false);
    fs::create_directories(folder_ / "out");
  }
  std::string Out() const { return (folder_ / "out").string() + "/"; }
  bool Unsound(int k) const { return k == GetParam().entry || k == GetParam().alsoUnsound; }

  sim::SimOptions options_;
};

TEST_P(DamagedEntryTest, IsListedRefusedForDownloadAndDeletedAlone) {
  const Damage& damage = GetParam();
  MPManDevice& d = dev();
  // ls: every entry is still there, in its place.
  ASSERT_EQ(d.entryCount, 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    if (k == damage.entry) {
      // The directory read does not read the info block's sector 0; the download (below) and
      // the check do.
      EXPECT_EQ(d.entries[k].fault.kind,
                damage.kind == kFaultInfoRecord ? kEntrySound : damage.kind);
    } else if (Unsound(k)) {
      EXPECT_NE(d.entries[k].fault.kind, kEntrySound);
    } else {
      EXPECT_EQ(d.entries[k].fault.kind, kEntrySound);
    }
  }

  // get: refused before a file is made; the sound entries come back whole.
  EXPECT_EQ(RxFileAt(d, damage.entry, window_, Out().c_str()), 0);
  EXPECT_EQ(d.GetErrorCode(), err::kCorrupt);
  const std::string text = d.GetErrorText();
  if (damage.text != nullptr) {
    EXPECT_EQ(text, damage.text);
  }
  // A damaged chain is repaired by deleting the row; a name the plug-in cannot write is
  // deleted in its dialog, which has no rename; a torn record leaves blocks that may hold the
  // whole file, which no advice deletes.
  const bool deletes = damage.kind != kFaultBadName && damage.kind != kFaultInfoRecord;
  EXPECT_EQ(text.ends_with(", delete it to repair the player"), deletes) << text;
  EXPECT_EQ(text.rfind("entry " + std::to_string(damage.entry + 1), 0), 0u) << text;
  EXPECT_TRUE(fs::is_empty(folder_ / "out"));
  for (int k = 0; k < 3; ++k) {
    if (Unsound(k)) continue;
    ASSERT_EQ(RxFileAt(d, k, window_, Out().c_str()), 1) << d.GetErrorText();
    EXPECT_EQ(ReadFile(folder_ / "out" / kNames[k]), Pattern(kSizes[k], 30 + k));
  }

  // check: one line a finding; it writes nothing.
  std::string error;
  ASSERT_TRUE(player_->Save(&error)) << error;
  const Bytes stored = ReadFile(image());
  auto report = std::make_unique<DirectoryReport>();
  ASSERT_EQ(CheckDirectory(d, report.get(), CheckScope::kRecords), 1);
  EXPECT_EQ(d.entries[damage.entry].fault.kind, damage.kind);
  ASSERT_EQ(report->total, static_cast<int>(damage.check.size()));
  for (int i = 0; i < report->count; ++i) {
    char line[200];
    DescribeFinding(report->findings[i], d, line, sizeof line);
    if (!damage.check[i].empty()) {
      EXPECT_EQ(line, damage.check[i]);
    }
  }
  ASSERT_TRUE(player_->Save(&error)) << error;
  EXPECT_EQ(ReadFile(image()), stored);

  // rm: the entry goes, and every block another entry lists stays in use.
  std::vector<std::vector<std::int32_t>> chains;
  for (int k = 0; k < 3; ++k) {
    std::vector<std::int32_t> chain;
    if (k != damage.entry) {
      WalkChain(d.blockLinks, d.entries[k].firstBlock, kMaxBlocks,
                [&](std::int32_t b) { chain.push_back(b); });
    }
    chains.push_back(chain);
  }
  ASSERT_EQ(d.DeleteEntryAt(damage.entry), 1) << d.GetErrorText();
  EXPECT_EQ(d.entryCount, 2);
  int kept = 0;
  for (int k = 0; k < 3; ++k) {
    if (k == damage.entry) continue;
    EXPECT_STREQ(d.entries[kept].name, kNames[k]);
    for (std::int32_t b : chains[k]) EXPECT_NE(d.blockMap[b], layout::kFree) << b;
    ++kept;
  }
  ASSERT_EQ(d.TxDirectory(), 1) << d.GetErrorText();

  // Read again: the entries kept are listed, and the sound ones come back whole.
  StartPlayer(options_, false);
  ASSERT_EQ(dev().entryCount, 2);
  kept = 0;
  for (int k = 0; k < 3; ++k) {
    if (k == damage.entry) continue;
    SCOPED_TRACE(kNames[k]);
    EXPECT_STREQ(dev().entries[kept].name, kNames[k]);
    if (dev().entries[kept].fault.kind == kEntrySound) {
      fs::remove(folder_ / "out" / kNames[k]);
      ASSERT_EQ(RxFileAt(dev(), kept, window_, Out().c_str()), 1) << dev().GetErrorText();
      EXPECT_EQ(ReadFile(folder_ / "out" / kNames[k]), Pattern(kSizes[k], 30 + k));
    }
    ++kept;
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedEntryTest, testing::ValuesIn(kDamages), [](const auto& p) {
  std::string name;
  for (const char* c = p.param.what; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
});

// A sound player reads exactly as before: no entry is marked.
using SoundImageTest = SimFixture;

TEST_F(SoundImageTest, EntriesOfEverySizeAreSound) {
  sim::SimOptions options;
  options.blocks = 400;
  StartPlayer(options);
  const std::size_t sizes[] = {0, 1, 8191, 8192, 8193, 16384, 20000};
  for (std::size_t size : sizes) {
    const fs::path path = PcFile("f" + std::to_string(size), Pattern(size, 1));
    ASSERT_EQ(TxFile(dev(), path.c_str(), window_), 1) << dev().GetErrorText();
  }
  ASSERT_EQ(dev().TxDirectory(), 1);
  StartPlayer(options, false);
  ASSERT_EQ(dev().entryCount, 7);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(dev().entries[k].fault.kind, kEntrySound) << k;
  auto report = std::make_unique<DirectoryReport>();
  ASSERT_EQ(CheckDirectory(dev(), report.get()), 1);
  EXPECT_EQ(report->total, 0);
}

}  // namespace
}  // namespace mpman::test
