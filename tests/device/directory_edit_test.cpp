// Finding, deleting and reordering entries in the in-memory directory.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "device/errors.h"
#include "tests/device/directory_fixture.h"

namespace mpman::test {
namespace {

using namespace layout;

// Three entries on a medium of 4096 blocks: a.mp3 (3 blocks), b.txt (1), c.mp3 (2).
class EditTest : public testing::Test {
 protected:
  // The bad block 4092 lies between the chains of a.mp3 and b.txt, so a delete that frees a range
  // instead of following the links would be noticed. Some tests call SetUp again to start a case
  // afresh.
  void SetUp() override {
    DirectoryBuilder b(*d_);
    b.Blank(4096);
    b.MarkBad(4092);
    b.Add("a.mp3", 1, 20000, {4095, 4094, 4093});
    b.Add("b.txt", 0, 100, {4091});
    b.Add("c.mp3", 1, 9000, {4090, 4089});
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < d_->entryCount; ++i) names.emplace_back(d_->entries[i].name);
    return names;
  }
  std::unique_ptr<MPManDevice> d_ = NewDevice();
};

TEST_F(EditTest, FindEntryIsExactAndCaseSensitive) {
  EXPECT_EQ(d_->FindEntry("b.txt"), &d_->entries[1]);
  EXPECT_EQ(d_->FindEntry("B.TXT"), nullptr);
  EXPECT_EQ(d_->FindEntry("b.tx"), nullptr);
  EXPECT_EQ(d_->FindEntry("b.txt "), nullptr);
  EXPECT_EQ(d_->FindEntry(nullptr), nullptr);
  // Stale elements beyond entryCount are no entries.
  std::strcpy(d_->entries[3].name, "stale");
  EXPECT_EQ(d_->FindEntry("stale"), nullptr);
  // A name not found is no error for FindEntry; it is DeleteEntry that reports one.
  EXPECT_EQ(d_->GetErrorCode(), 0);
}

TEST_F(EditTest, FindEntryIgnoresANameWithoutTerminator) {
  // The name fills its field to the last byte with no zero. The same run of x must not match, and
  // the comparison has to stay within the field.
  std::memset(d_->entries[0].name, 'x', kNameBytes);
  std::string longName(kNameBytes, 'x');
  EXPECT_EQ(d_->FindEntry(longName.c_str()), nullptr);
}

TEST_F(EditTest, DeleteFreesTheChainAndClosesTheGap) {
  // Kept for comparison: the three blocks of a.mp3 must move from one counter to the other.
  const int used = d_->usedBlocks, free = d_->freeBlocks;
  ASSERT_EQ(d_->DeleteEntry("a.mp3"), 1);

  // The links have to go as well as the marks; a link left over would lead a later chain through
  // this block on into old ones.
  for (int b : {4095, 4094, 4093}) {
    EXPECT_EQ(d_->blockMap[b], kFree) << b;
    EXPECT_EQ(d_->blockLinks[b], 0) << b;
  }
  EXPECT_EQ(d_->blockMap[4092], kBad);
  EXPECT_EQ(d_->entryCount, 2);
  EXPECT_EQ(d_->usedBlocks, used - 3);
  EXPECT_EQ(d_->freeBlocks, free + 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "c.mp3"}));
  // The moved entries take the directory blocks of their new positions.
  EXPECT_EQ(d_->HeaderBlockOf(*d_->FindEntry("b.txt")), 2);
  // Each entry owns two directory blocks, from 2 on: position 0 has 2 and 3, position 1 has 4 and
  // 5. c.mp3 was at position 2 and is now at 1.
  EXPECT_EQ(d_->HeaderBlockOf(*d_->FindEntry("c.mp3")), 4);
  // Their chains did not move; the old last element keeps a stale copy.
  EXPECT_EQ(ChainOf(*d_, d_->entries[1].firstBlock), (std::vector<int>{4090, 4089}));
  EXPECT_STREQ(d_->entries[2].name, "c.mp3");
}

TEST_F(EditTest, DeleteOfTheLastEntryMovesNothing) {
  ASSERT_EQ(d_->DeleteEntry("c.mp3"), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.txt"}));
  EXPECT_EQ(d_->blockMap[4090], kFree);
  EXPECT_EQ(d_->blockMap[4095], kMp3Block);
}

TEST_F(EditTest, DeleteOfAnEntryWithoutDataBlocksFreesNothing) {
  DirectoryBuilder(*d_).Add("empty", 0, 0, {});
  const int used = d_->usedBlocks;
  ASSERT_EQ(d_->DeleteEntry("empty"), 1);
  EXPECT_EQ(d_->entryCount, 3);
  // An entry without data blocks gives nothing back, so the counter stays.
  EXPECT_EQ(d_->usedBlocks, used);
  EXPECT_EQ(d_->blockMap[0], kFree);  // block 0 is not touched as a chain block
}

TEST_F(EditTest, DeleteOfTwoEqualNamesTakesTheFirst) {
  // The second b.txt becomes the last entry, at position 3, with a block of its own that shows
  // which of the two was deleted.
  DirectoryBuilder(*d_).Add("b.txt", 0, 5, {4088});
  ASSERT_EQ(d_->DeleteEntry("b.txt"), 1);
  EXPECT_EQ(d_->blockMap[4091], kFree);
  EXPECT_EQ(d_->blockMap[4088], kOtherBlock);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "c.mp3", "b.txt"}));
}

// Two files of one name are common (uploaded from two folders); the position says which.
TEST_F(EditTest, DeleteAtAPositionTakesThatEntryWhateverItsName) {
  DirectoryBuilder(*d_).Add("b.txt", 0, 5, {4088});
  ASSERT_EQ(d_->DeleteEntryAt(3), 1);
  EXPECT_EQ(d_->blockMap[4091], kOtherBlock);
  EXPECT_EQ(d_->blockMap[4088], kFree);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.txt", "c.mp3"}));

  // The whole device is copied, but only its DeviceDirectory part is compared below: the refused
  // call sets the error code and text, and these may differ.
  const auto before = std::make_unique<MPManDevice>(*d_);
  // Three entries are left, so 3, valid a moment ago, is now the first position past the end.
  for (std::int32_t position : {-1, 3, 64}) {
    EXPECT_EQ(d_->DeleteEntryAt(position), 0) << position;
    EXPECT_EQ(d_->GetErrorCode(), err::kInvalidPosition);
    EXPECT_STREQ(d_->GetErrorText(), "invalid file position");
  }
  EXPECT_EQ(std::memcmp(static_cast<const DeviceDirectory*>(before.get()),
                        static_cast<const DeviceDirectory*>(d_.get()), sizeof(DeviceDirectory)),
            0);
}

TEST_F(EditTest, DeleteOfAMissingNameChangesNothing) {
  const auto before = std::make_unique<MPManDevice>(*d_);
  // Differs from a.mp3 only in case.
  EXPECT_EQ(d_->DeleteEntry("A.MP3"), 0);
  EXPECT_EQ(d_->GetErrorCode(), err::kNotPresent);
  EXPECT_STREQ(d_->GetErrorText(), "file 'A.MP3' not present on device");
  EXPECT_EQ(std::memcmp(static_cast<const DeviceDirectory*>(before.get()),
                        static_cast<const DeviceDirectory*>(d_.get()), sizeof(DeviceDirectory)),
            0);
}

TEST_F(EditTest, DeleteRefusesACorruptChainBeforeFreeingAnything) {
  struct Case {
    const char* what;
    int block;
    std::uint16_t link;
  };
  // In the loop the last block of a.mp3 leads back to its first. In the second case 4095 is still
  // good and the fault comes one block later, so a delete that freed while walking would have
  // changed something already.
  const Case cases[] = {
      {"loop", 4093, 4095},
      {"link past the table", 4094, 0x2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    d_->blockLinks[c.block] = c.link;
    // Copied after the damage, so that the damage itself is no difference.
    const auto before = std::make_unique<MPManDevice>(*d_);
    // Clears the error of the case before, so the code checked below comes from this call.
    d_->SetError(0, "%s", "");
    EXPECT_EQ(d_->DeleteEntry("a.mp3"), 0);
    EXPECT_EQ(d_->GetErrorCode(), err::kCorrupt);
    EXPECT_STREQ(d_->GetErrorText(), "directory corrupt, initialization recommended");
    EXPECT_EQ(std::memcmp(static_cast<const DeviceDirectory*>(before.get()),
                          static_cast<const DeviceDirectory*>(d_.get()), sizeof(DeviceDirectory)),
              0);
  }
}

TEST_F(EditTest, DeleteAllFreesEveryChain) {
  ASSERT_EQ(d_->DeleteAllEntries(), 1);
  EXPECT_EQ(d_->entryCount, 0);
  for (int b = 4089; b <= 4095; ++b) {
    // The bad block keeps its mark while its neighbours on both sides become free.
    EXPECT_EQ(d_->blockMap[b], b == 4092 ? kBad : kFree) << b;
  }
  EXPECT_EQ(d_->usedBlocks, 3);          // blocks 0, 1 and the bad one
  EXPECT_EQ(d_->DeleteAllEntries(), 1);  // nothing left: at once
}

TEST_F(EditTest, DeleteAllStopsAtACorruptChain) {
  // The only block of b.txt now links to itself. a.mp3 is deleted before the fault is met and
  // stays deleted: the call does not undo what it has done.
  d_->blockLinks[4091] = 4091;
  EXPECT_EQ(d_->DeleteAllEntries(), 0);
  EXPECT_EQ(d_->GetErrorCode(), err::kCorrupt);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "c.mp3"}));
}

struct ReorderCase {
  const char* what;
  // Element i is the old position of the entry that goes to place i: {2, 0, 1} puts c.mp3 first,
  // then a.mp3, then b.txt.
  std::vector<std::uint32_t> positions;
  std::vector<std::string> expected;  // empty: refused with code 10
};
void PrintTo(const ReorderCase& c, std::ostream* os) {
  *os << c.what;
}

// Takes the three entries of EditTest and adds the parameter to them.
class ReorderTest : public EditTest, public testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderTest, MovesEntriesOnlyOrRefusesWithoutChange) {
  const ReorderCase& c = GetParam();
  const auto before = std::make_unique<MPManDevice>(*d_);
  const int result =
      d_->ReorderEntries(c.positions.data(), static_cast<std::uint32_t>(c.positions.size()));
  if (c.expected.empty()) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(d_->GetErrorCode(), err::kInvalidPosition);
    EXPECT_STREQ(d_->GetErrorText(), "invalid file position");
    // The whole array is compared, so even {2, 0, 2}, wrong only in its last element, must be
    // refused before the first move.
    EXPECT_EQ(std::memcmp(before->entries, d_->entries, sizeof d_->entries), 0);
  } else {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Names(), c.expected);
  }
  // Maps, links and counters never move.
  EXPECT_EQ(std::memcmp(before->blockMap, d_->blockMap, sizeof d_->blockMap), 0);
  // An entry takes its firstBlock along, so its chain can stay where it is.
  EXPECT_EQ(std::memcmp(before->blockLinks, d_->blockLinks, sizeof d_->blockLinks), 0);
  EXPECT_EQ(before->usedBlocks, d_->usedBlocks);
  EXPECT_EQ(before->entryCount, d_->entryCount);
}

// A list shorter than the entries orders the front and leaves the rest in place. A repeated
// position would double one entry and lose another, so it is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReorderTest,
    testing::Values(ReorderCase{"rotate", {2, 0, 1}, {"c.mp3", "a.mp3", "b.txt"}},
                    ReorderCase{"nothing", {}, {"a.mp3", "b.txt", "c.mp3"}},
                    ReorderCase{"first two only", {1, 0}, {"b.txt", "a.mp3", "c.mp3"}},
                    ReorderCase{"position past the entries", {0, 3, 1}, {}},
                    ReorderCase{"more positions than entries", {2, 0, 1, 0}, {}},
                    ReorderCase{"repeated position", {1, 1, 2}, {}},
                    ReorderCase{"repeated late", {2, 0, 2}, {}},
                    ReorderCase{"huge position", {0xFFFFFFFFu}, {}}),
    [](const testing::TestParamInfo<ReorderCase>& param) {
      std::string name = param.param.what;
      // Test names may not hold blanks; the names above have only letters besides.
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST_F(EditTest, ReorderedEntriesKeepTheirChains) {
  const std::uint32_t positions[] = {2, 0, 1};
  ASSERT_EQ(d_->ReorderEntries(positions, 3), 1);
  // c.mp3 is first now and still leads to its own two blocks; type and size travel with the entry
  // in the same way.
  EXPECT_EQ(ChainOf(*d_, d_->entries[0].firstBlock), (std::vector<int>{4090, 4089}));
  EXPECT_EQ(d_->entries[0].isMp3, 1);
  EXPECT_EQ(d_->entries[2].size, 100);
}

}  // namespace
}  // namespace mpman::test
