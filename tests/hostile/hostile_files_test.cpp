// The PC side changing under a transfer: the download folder removed during a download, and
// the file being uploaded cut short or added to while its blocks go out.
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/hostile/hostile_fixture.h"

namespace mpman::test {
namespace {

namespace fs = std::filesystem;

// The file being copied when its folder goes cannot take its name: it fails with a message,
// and the run stops there.
TEST_F(HostileTest, AFolderThatVanishesDuringADownloadFailsThatFileWithAMessage) {
  const std::string into = folder_ + "/downloads";
  fs::create_directories(into);
  // first.mp3 has four blocks; before its second the folder goes.
  jobs_->OnPump([&](int pump) {
    if (pump == 2) fs::remove_all(into);
  });
  const rb::CallOutcome call = jobs_->Download({0, 1}, into);
  EXPECT_EQ(Shown(call), "rx file failed, unable to open 'first.mp3' for write");
  EXPECT_FALSE(fs::exists(into));
  ExpectPlayerIntact();
}

TEST_F(HostileTest, AFileThatShrinksDuringItsUploadFailsAndChangesNothing) {
  const std::string bytes = rb::FileBytes(5 * 8192, 3);
  const std::string path = jobs_->PcFile("shrinks.mp3", bytes);
  jobs_->OnPump([&](int pump) {
    if (pump == 3) fs::resize_file(path, 100);
  });
  const rb::CallOutcome call = jobs_->Upload({path});
  // The record keeps 127 characters of its text.
  const std::string reason = ("error reading from file '" + path + "'").substr(0, 127);
  EXPECT_EQ(Shown(call), "upload file failed, " + reason);
  ExpectPlayerIntact();
}

TEST_F(HostileTest, AFileThatGrowsDuringItsUploadIsStoredAsItWasWhenItBegan) {
  const std::string bytes = rb::FileBytes(3 * 8192 + 5, 4);
  const std::string path = jobs_->PcFile("grows.txt", bytes);
  jobs_->OnPump([&](int pump) {
    if (pump == 2) std::ofstream(path, std::ios::binary | std::ios::app) << rb::FileBytes(20000, 5);
  });
  const rb::CallOutcome call = jobs_->Upload({path});
  EXPECT_FALSE(call.Failed()) << (call.errors.empty() ? "" : call.errors[0]);
  const rb::StoredState now = rb::ReadStored(jobs_->image());
  ASSERT_EQ(now.entries.size(), 3u);
  EXPECT_EQ(now.entries[2].size, static_cast<std::int32_t>(bytes.size()));
  contents_["grows.txt"] = bytes;
  EXPECT_TRUE(rb::CheckDownloads(*jobs_, now, contents_, folder_ + "/check").AllRight());
  // The two files that were there are as they were.
  EXPECT_EQ(now.entries[0], before_.entries[0]);
  EXPECT_EQ(now.entries[1], before_.entries[1]);
}

}  // namespace
}  // namespace mpman::test
