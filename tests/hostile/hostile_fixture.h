// A player holding two files, and the check that a hostile job left it exactly as it was:
// the same stored directory, every file downloading byte for byte.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/robustness/job_files.h"
#include "tests/robustness/player_jobs.h"
#include "tests/robustness/stored_state.h"

namespace mpman::test {

namespace rb = robustness;

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    folder_ = (std::filesystem::temp_directory_path() /
               ("mpman_hostile_" + name + "_" + std::to_string(getpid())))
                  .string();
    std::filesystem::remove_all(folder_);
    jobs_ = std::make_unique<rb::PlayerJobs>(folder_);
    std::string error;
    ASSERT_TRUE(jobs_->FreshPlayer("blocks=200", &error)) << error;
    contents_["first.mp3"] = rb::FileBytes(3 * 8192 + 11, 1);
    contents_["second.txt"] = rb::FileBytes(700, 2);
    const rb::CallOutcome seeded =
        jobs_->Upload({jobs_->PcFile("first.mp3", contents_["first.mp3"]),
                       jobs_->PcFile("second.txt", contents_["second.txt"])});
    ASSERT_FALSE(seeded.Failed());
    before_ = rb::ReadStored(jobs_->image());
    ASSERT_EQ(before_.entries.size(), 2u);
  }
  void TearDown() override {
    jobs_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The player holds what it held before the hostile job, and all of it downloads right.
  void ExpectPlayerIntact() {
    const rb::StoredState now = rb::ReadStored(jobs_->image());
    EXPECT_EQ(now, before_) << now.Describe();
    jobs_->SetSettings({});
    jobs_->SetIniFile("");
    jobs_->OnPump(nullptr);
    const rb::DownloadCheck check = rb::CheckDownloads(*jobs_, now, contents_, folder_ + "/check");
    EXPECT_TRUE(check.AllRight()) << (check.wrong.empty() ? "" : check.wrong[0]);
  }

  // The one message a failed job showed, without its closing line break.
  static std::string Shown(const rb::CallOutcome& call) {
    EXPECT_TRUE(call.strays.empty()) << call.strays[0];
    EXPECT_EQ(call.errors.size(), 1u);
    return call.errors.empty() ? "" : rb::OneLine(call.errors[0]);
  }

  std::string folder_;
  std::unique_ptr<rb::PlayerJobs> jobs_;
  rb::Contents contents_;
  rb::StoredState before_;
};

}  // namespace mpman::test
