// A player whose directory was edited by hand, and a job on a row the damage does not concern
// (or a delete of the damaged row itself): every entry keeps the list it had and the map bytes
// of its blocks, the damaged rows stay unsound, and every entry the reader calls sound comes
// back byte for byte. What the player holds is decoded here from the simulator's flash
// directly, not through the reader.
//
// The player: a.mp3 (20,000 bytes in blocks 4095 to 4093), b.txt (9,000 bytes, 4092 and 4091),
// c.mp3 (40,000 bytes, 4090 to 4086), header blocks 2, 4 and 6.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/entry_fault.h"
#include "device/layout.h"
#include "tests/transfer/sim_fixture.h"
#include "transfer/file_transfer.h"

namespace mpman::test {
namespace {

using namespace layout;

// One entry as block 0 and its header block hold it.
struct StoredEntry {
  std::string name;
  int position = 0;
  char header = 0;  // marker letters
  char info = 0;
  std::vector<int> head;  // words 0 and 1 (fewer when the list ends before)
  std::vector<int> data;  // the data words after them, up to the end word
};

class DamagedDirectoryEditTest : public SimFixture {
 public:
  static constexpr int kBlocks = 4096;
  using SimFixture::PcFile;
  using SimFixture::window_;

  // The player again from the image the last one left, its directory read.
  void Reopen() {
    sim::SimOptions options;
    options.blocks = kBlocks;
    StartPlayer(options, false);
  }

  // A fresh player with the three files.
  void MakePlayer() {
    files_ = {
        {"a.mp3", Pattern(20000, 1)}, {"b.txt", Pattern(9000, 2)}, {"c.mp3", Pattern(40000, 3)}};
    StartPlayer(kBlocks);
    for (const auto& [name, bytes] : files_) {
      ASSERT_EQ(TxFile(dev(), PcFile(name, bytes).c_str(), window_), 1) << dev().GetErrorText();
    }
    ASSERT_EQ(dev().TxDirectory(), 1) << dev().GetErrorText();
    ASSERT_EQ(Word(2, 2), 4095);
    ASSERT_EQ(Word(4, 2), 4092);
    ASSERT_EQ(Word(6, 2), 4090);
  }

  // Word w of the list in header block (across its sectors), as stored.
  int Word(int header, int w) {
    const std::uint8_t* at = player_->SectorData(header, w / kListWordsPerSector) +
                             kWordBytes * (w % kListWordsPerSector);
    return static_cast<int>(GetBig16(at));
  }
  void SetWord(int header, int w, int value) {
    PutBig16(player_->SectorData(header, w / kListWordsPerSector) +
                 kWordBytes * (w % kListWordsPerSector),
             static_cast<std::uint32_t>(value));
  }
  std::uint8_t MapByte(int block) { return player_->SectorData(0, block / 512)[block % 512]; }

  // The entries as block 0's markers and their header and info blocks say, by name.
  std::map<std::string, StoredEntry> Stored() {
    std::map<std::string, StoredEntry> entries;
    const int words = kListWordsPerSector * player_->sectorsPerBlock();
    for (int k = 0; k < kMaxEntries; ++k) {
      const int h = 2 + 2 * k;
      const char header = static_cast<char>(MapByte(h));
      const char info = static_cast<char>(MapByte(h + 1));
      if (!((header == 'M' && info == 'm') || (header == 'E' && info == 'e'))) break;
      StoredEntry e;
      e.position = k;
      e.header = header;
      e.info = info;
      for (int w = 0; w < words && Word(h, w) != 0; ++w) {
        (w < 2 ? e.head : e.data).push_back(Word(h, w));
      }
      // Name bytes 0 to 11 in sector 1's spare area; the names here are short.
      const std::uint8_t* spare = player_->SectorSpare(h + 1, 1);
      e.name.assign(reinterpret_cast<const char*>(spare + 4),
                    strnlen(reinterpret_cast<const char*>(spare + 4), 12));
      entries[e.name] = e;
    }
    return entries;
  }

  // Position of the entry of that name in the record, -1 when there is none.
  int PositionOf(const std::string& name) {
    for (int i = 0; i < dev().entryCount; ++i) {
      if (name == dev().entries[i].name) return i;
    }
    return -1;
  }

  std::vector<std::pair<std::string, Bytes>> files_;
};

struct Damage {
  const char* what;
  // Edits the flash of the player of three files.
  void (*apply)(DamagedDirectoryEditTest&);
  std::set<std::string> unsound;
  // The rows are unsound only by sharing a block: deleting one makes the other sound.
  bool shared = false;
};

struct Job {
  const char* what;
  // Runs on the record that read the damaged player; TxDirectory follows.
  bool (*run)(DamagedDirectoryEditTest&, MPManDevice&);
  const char* removed;  // the entry the job deletes, or null
  const char* renamed;  // c.mp3's new name, or null
  const char* added;    // the file the job uploads, or null
};

TEST_F(DamagedDirectoryEditTest, EveryOtherEntryKeepsItsListAndMapBytesAndSoundOnesDownloadWhole) {
  const Damage damages[] = {
      {"cross-link: b.txt lists a.mp3's second block",
       [](DamagedDirectoryEditTest& t) { t.SetWord(4, 3, 4094); },
       {"a.mp3", "b.txt"},
       true},
      {"word 0 of b.txt's list names a.mp3's second block",
       [](DamagedDirectoryEditTest& t) { t.SetWord(4, 0, 4094); },
       {"b.txt"}},
      {"word 1 of b.txt's list names a.mp3's last block",
       [](DamagedDirectoryEditTest& t) { t.SetWord(4, 1, 4093); },
       {"b.txt"}},
      {"loop: b.txt lists its first block twice",
       [](DamagedDirectoryEditTest& t) { t.SetWord(4, 3, 4092); },
       {"b.txt"}},
      {"b.txt lists a block off the medium",
       [](DamagedDirectoryEditTest& t) { t.SetWord(4, 3, 5000); },
       {"b.txt"}},
  };
  const Job jobs[] = {
      {"rm of the unrelated row 3",
       [](DamagedDirectoryEditTest&, MPManDevice& d) { return d.DeleteEntryAt(2) == 1; }, "c.mp3",
       nullptr, nullptr},
      {"put",
       [](DamagedDirectoryEditTest& t, MPManDevice& d) {
         const fs::path path = t.PcFile("d.mp3", Pattern(30000, 4));
         return TxFile(d, path.c_str(), t.window_) == 1;
       },
       nullptr, nullptr, "d.mp3"},
      {"mv 3 r.mp3",
       [](DamagedDirectoryEditTest&, MPManDevice& d) {
         std::memset(d.entries[2].name, 0, sizeof d.entries[2].name);
         std::strcpy(d.entries[2].name, "r.mp3");
         return true;
       },
       nullptr, "r.mp3", nullptr},
      {"order 3 1 2",
       [](DamagedDirectoryEditTest&, MPManDevice& d) {
         const std::uint32_t order[] = {2, 0, 1};
         return d.ReorderEntries(order, 3) == 1;
       },
       nullptr, nullptr, nullptr},
      {"rm of the damaged row 2",
       [](DamagedDirectoryEditTest&, MPManDevice& d) { return d.DeleteEntryAt(1) == 1; }, "b.txt",
       nullptr, nullptr},
  };
  for (const Damage& damage : damages) {
    for (const Job& job : jobs) {
      SCOPED_TRACE(std::string(damage.what) + " / " + job.what);
      MakePlayer();
      damage.apply(*this);
      const std::map<std::string, StoredEntry> before = Stored();
      std::map<int, std::uint8_t> mapBefore;
      std::map<int, int> listers;  // block -> entries listing it
      for (const auto& [name, e] : before) {
        for (int b : std::set<int>(e.data.begin(), e.data.end())) {
          ++listers[b];
          if (b < kBlocks) mapBefore[b] = MapByte(b);
        }
      }

      Reopen();
      for (const auto& [name, e] : before) {
        const int k = PositionOf(name);
        ASSERT_GE(k, 0) << name;
        EXPECT_EQ(dev().entries[k].fault.kind != kEntrySound, damage.unsound.count(name) == 1)
            << name << " read as fault " << dev().entries[k].fault.kind;
      }
      ASSERT_TRUE(job.run(*this, dev())) << dev().GetErrorText();
      ASSERT_EQ(dev().TxDirectory(), 1) << dev().GetErrorText();

      Reopen();
      const std::map<std::string, StoredEntry> after = Stored();
      std::set<std::string> unsoundAfter = damage.unsound;
      if (job.removed != nullptr && unsoundAfter.erase(job.removed) == 1 && damage.shared) {
        unsoundAfter.clear();
      }
      for (const auto& [name, e] : before) {
        if (job.removed != nullptr && name == job.removed) {
          EXPECT_EQ(after.count(name), 0u);
          continue;
        }
        const std::string now = job.renamed != nullptr && name == "c.mp3" ? job.renamed : name;
        ASSERT_EQ(after.count(now), 1u) << now;
        const StoredEntry& kept = after.at(now);
        EXPECT_EQ(kept.data, e.data) << now << "'s data words";
        EXPECT_EQ(kept.header, e.header) << now;
        EXPECT_EQ(kept.info, e.info) << now;
        const int k = PositionOf(now);
        ASSERT_GE(k, 0) << now;
        const bool ownHead = e.head == std::vector<int>{2 + 2 * e.position, 3 + 2 * e.position};
        if (ownHead) {
          EXPECT_EQ(kept.head, (std::vector<int>{2 + 2 * k, 3 + 2 * k})) << now;
        } else {
          EXPECT_EQ(kept.head, e.head) << now << "'s words 0 and 1, as they were";
        }
        for (int b : e.data) {
          if (b >= kBlocks) continue;
          if (listers[b] == 1) {
            EXPECT_EQ(MapByte(b), mapBefore[b]) << now << "'s block " << b;
          } else {
            EXPECT_NE(MapByte(b), kFree) << now << "'s shared block " << b;
          }
        }
        EXPECT_EQ(dev().entries[k].fault.kind != kEntrySound, unsoundAfter.count(name) == 1) << now;
      }
      if (job.added != nullptr) {
        ASSERT_EQ(after.count(job.added), 1u);
        for (int b : after.at(job.added).data) {
          EXPECT_EQ(listers.count(b), 0u) << job.added << " took block " << b;
        }
      }

      // Every entry the reader calls sound downloads as it was uploaded.
      std::map<std::string, Bytes> contents(files_.begin(), files_.end());
      contents["d.mp3"] = Pattern(30000, 4);
      if (job.renamed != nullptr) contents[job.renamed] = contents["c.mp3"];
      const fs::path out = folder_ / "out";
      fs::remove_all(out);
      fs::create_directories(out);
      for (int k = 0; k < dev().entryCount; ++k) {
        if (dev().entries[k].fault.kind != kEntrySound) continue;
        const std::string name = dev().entries[k].name;
        SCOPED_TRACE("download of " + name);
        ASSERT_EQ(RxFileAt(dev(), k, window_, (out.string() + "/").c_str()), 1)
            << dev().GetErrorText();
        EXPECT_EQ(ReadFile(out / name), contents[name]);
      }
    }
  }
}

}  // namespace
}  // namespace mpman::test
