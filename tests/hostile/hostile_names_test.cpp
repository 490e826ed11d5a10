// Texts longer than the 260-character buffers on the way in (the host's records and list-box
// items), and names from the player that are no plain file name on the way out: each is a
// clear message or a correct transfer, and nothing the player holds is lost.
#include <cstring>
#include <filesystem>
#include <string>

#include "sim/sim_player.h"
#include "tests/hostile/hostile_fixture.h"

namespace mpman::test {
namespace {

namespace fs = std::filesystem;

TEST_F(HostileTest, ARecordWithoutTerminatorIsReadToItsEndAndRefused) {
  const std::string record(264, 'r');  // fills the record: no NUL
  const rb::CallOutcome call = jobs_->UploadRaw({record}, {std::string(400, 'i')});
  const std::string shown = Shown(call);
  EXPECT_EQ(shown.rfind("unable to open 'rrrr", 0), 0u) << shown;
  EXPECT_LE(shown.size(), 259u);
  ExpectPlayerIntact();
}

TEST_F(HostileTest, APathThatFillsTheRecordUploadsUnderItsBaseName) {
  // 263 characters and the NUL: the longest path a record holds, to a real file.
  std::string folder = folder_;
  while (folder.size() < 263 - 20)
    folder += "/" + std::string(std::min<std::size_t>(40, 263 - 20 - folder.size() - 1), 'f');
  fs::create_directories(folder);
  const std::string path = folder + "/" + std::string(263 - folder.size() - 1 - 4, 'n') + ".mp3";
  ASSERT_EQ(path.size(), 263u);
  const std::string bytes = rb::FileBytes(9000, 7);
  rb::WriteFileBytes(path, bytes);
  const rb::CallOutcome call = jobs_->UploadRaw({path}, {std::string(1000, 'i')});
  EXPECT_FALSE(call.Failed()) << (call.errors.empty() ? "" : call.errors[0]);
  const rb::StoredState now = rb::ReadStored(jobs_->image());
  ASSERT_EQ(now.entries.size(), 3u);
  EXPECT_EQ(now.entries[2].name, fs::path(path).filename().string());
  contents_[now.entries[2].name] = bytes;
  EXPECT_TRUE(rb::CheckDownloads(*jobs_, now, contents_, folder_ + "/check").AllRight());
}

// The name field of the info record of the entry at position: offset 20 of the record, which
// begins in the spare bytes of the info block's sector 1. Written as the bytes given, up to
// the field's 236 bytes, zeros after them.
void PokeName(const std::string& image, int position, const std::string& name) {
  sim::SimOptions options;
  options.image = image;
  std::string error;
  auto player = sim::SimPlayer::Create(options, &error);
  ASSERT_NE(player, nullptr) << error;
  const int info = 3 + 2 * position;
  for (int i = 0; i < 236; ++i) {
    const int at = 20 + i;
    const char c = i < static_cast<int>(name.size()) ? name[static_cast<std::size_t>(i)] : '\0';
    player->SectorSpare(info, at / 16)[at % 16] = static_cast<std::uint8_t>(c);
  }
  ASSERT_TRUE(player->Save(&error)) << error;
}

struct NameCase {
  const char* name;
  std::string stored;
  bool downloads;       // it comes back: under savedAs, or under itself when that is empty
  std::string savedAs;  // a stored name with backslashes comes back under its last part
};

const NameCase kNames[] = {
    {"ClimbsOut", "../escape.txt", false, ""},
    {"IntoASubfolder", "sub/x.txt", false, ""},
    {"WindowsSeparators", "C:\\temp\\x.txt", true, "x.txt"},
    {"Parent", "..", false, ""},
    {"Self", ".", false, ""},
    {"Empty", "", false, ""},
    {"ControlCharacters", "line\nbreak.txt", false, ""},
    {"FillsTheFieldWithoutTerminator", std::string(236, 'n'), true, ""},
};

class HostileNameTest : public HostileTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(HostileNameTest, IsListedRefusedOrDownloadedRightAndCanBeRemoved) {
  const NameCase& c = GetParam();
  PokeName(jobs_->image(), 1, c.stored);
  const rb::StoredState poked = rb::ReadStored(jobs_->image());
  ASSERT_TRUE(poked.readable) << poked.error;
  ASSERT_EQ(poked.entries.size(), 2u);
  EXPECT_FALSE(jobs_->List().Failed());

  // The download goes into a folder inside a folder, so that a name that climbs out would
  // leave a file where it can be seen.
  const std::string outer = folder_ + "/outer";
  const std::string into = outer + "/downloads";
  fs::create_directories(into);
  const rb::CallOutcome get = jobs_->Download({1}, into);
  std::size_t files = 0;
  for (const auto& f : fs::recursive_directory_iterator(outer)) files += f.is_regular_file();
  if (c.downloads) {
    EXPECT_FALSE(get.Failed());
    EXPECT_EQ(files, 1u);
    const std::string name = c.savedAs.empty() ? poked.entries[1].name : c.savedAs;
    EXPECT_TRUE(fs::exists(fs::path(into) / name)) << name;
  } else {
    const std::string shown = Shown(get);
    EXPECT_EQ(shown.rfind("rx file failed, ", 0), 0u) << shown;
    EXPECT_EQ(files, 0u);
  }

  // The other row is untouched and the odd one can be removed.
  const rb::Contents first{{"first.mp3", contents_["first.mp3"]}};
  const rb::StoredState one{true, "", poked.map, {poked.entries[0]}};
  EXPECT_TRUE(rb::CheckDownloads(*jobs_, one, first, folder_ + "/check").AllRight());
  EXPECT_FALSE(jobs_->Delete({1}).Failed());
  const rb::StoredState left = rb::ReadStored(jobs_->image());
  ASSERT_EQ(left.entries.size(), 1u);
  EXPECT_EQ(left.entries[0], before_.entries[0]);
  EXPECT_TRUE(rb::CheckDownloads(*jobs_, left, first, folder_ + "/check").AllRight());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileNameTest, ::testing::ValuesIn(kNames),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace mpman::test
