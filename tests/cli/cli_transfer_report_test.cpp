// The live line's figures for a job of several files, on a clock the test moves: the rate
// and the time left for all files follow the job's pace so far, redraw after redraw.
#include "cli/transfer_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "ui/console/console_ui.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"

namespace mpman::cli {
namespace {

// Stands where the test puts it; calendar seconds follow the milliseconds.
class SetClock final : public Clock {
 public:
  std::uint64_t Milliseconds() override { return ms; }
  std::int64_t CalendarSeconds() override { return static_cast<std::int64_t>(ms / 1000); }
  std::uint64_t ms = 0;
};

// The live line as the terminal shows it last.
class LiveLine {
 public:
  LiveLine(Clock& clock, TransferReport& report) {
    stream_ = open_memstream(&buffer_, &size_);
    ui_ = std::make_unique<console::ConsoleUi>(console::ProgressMode::kLive, stream_, clock);
    ui_->SetWidth(200);
    ui_->SetItems(report.Labels(), &report);
    window_ = ui_->CreateProgressWindow(ui_->host());
    progress_ = std::make_unique<WindowProgress>(*ui_, clock);
  }
  ~LiveLine() {
    progress_.reset();
    ui_.reset();
    std::fclose(stream_);
    std::free(buffer_);
  }
  // What the job does when a file begins: the bar back at 0, the label, the block loop.
  void BeginFile(const std::string& label) {
    WindowRef bar = ui_->GetControl(window_, ids::kProgressBar);
    ui_->SetBarRange(bar, 0, 100);
    ui_->SetControlText(window_, ids::kItemLabel, label.c_str());
    progress_->BeginFile(window_);
  }
  void Block(std::uint32_t done, std::uint32_t total) { progress_->BeforeBlock(done, total); }
  // The text after the last carriage return, without the clear-to-end.
  std::string Shown() {
    std::fflush(stream_);
    std::string out(buffer_, size_);
    std::string line = out.substr(out.rfind('\r') + 1);
    const std::size_t clear = line.find("\x1b[K");
    return clear == std::string::npos ? line : line.substr(0, clear);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<console::ConsoleUi> ui_;
  std::unique_ptr<WindowProgress> progress_;
  WindowRef window_ = nullptr;
};

struct Moment {
  int file;              // 0 or 1, of two files of 1,000,000 bytes, 100 blocks each
  std::uint32_t blocks;  // blocks of that file done
  std::uint64_t ms;      // since the first file began
  const char* tail;      // the end of the line then
};

struct Job {
  const char* name;
  std::vector<Moment> moments;
};

TEST(TransferReport, TimeLeftForAllFilesFollowsThePaceOfTheJobSoFar) {
  const Job jobs[] = {
      {"a steady pace runs down to the end",
       {{0, 50, 2000, "file 1 of 2  250.0 kB/s  all ~0:06 left"},
        {0, 75, 3000, "file 1 of 2  250.0 kB/s  all ~0:05 left"},
        {1, 50, 6000, "file 2 of 2  250.0 kB/s  all ~0:02 left"},
        {1, 99, 7960, "file 2 of 2  250.0 kB/s  all ~0:00 left"}}},
      {"a slow start, then the pace picks up",
       {{0, 10, 4000, "file 1 of 2  25.0 kB/s  all ~1:16 left"},
        {0, 60, 6000, "file 1 of 2  100.0 kB/s  all ~0:14 left"},
        {1, 40, 7000, "file 2 of 2  200.0 kB/s  all ~0:03 left"}}},
      {"the pace drops in the second file",
       {{0, 50, 1000, "file 1 of 2  500.0 kB/s  all ~0:03 left"},
        {1, 10, 11000, "file 2 of 2  100.0 kB/s  all ~0:09 left"}}},
  };
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.name);
    SetClock clock;
    clock.ms = 50000;  // the job need not start at the clock's zero
    TransferReport report({{"a.bin", 1000000}, {"b.bin", 1000000}});
    LiveLine line(clock, report);
    int file = -1;
    for (const Moment& moment : job.moments) {
      if (moment.file != file) {
        file = moment.file;
        line.BeginFile(file == 0 ? "a.bin" : "b.bin");
      }
      clock.ms = 50000 + moment.ms;
      line.Block(moment.blocks, 100);
      const std::string shown = line.Shown();
      const std::string tail = moment.tail;
      ASSERT_GE(shown.size(), tail.size()) << shown;
      EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
    }
  }
}

TEST(TransferReport, OneFileHasNoEstimateForAllAndTooShortARunNoRate) {
  SetClock clock;
  TransferReport report({{"a.bin", 1000000}});
  LiveLine line(clock, report);
  line.BeginFile("a.bin");
  clock.ms = 10;
  line.Block(10, 100);
  EXPECT_EQ(line.Shown().find("/s"), std::string::npos) << line.Shown();
  clock.ms = 1000;
  line.Block(20, 100);
  const std::string shown = line.Shown();
  EXPECT_NE(shown.find("  200.0 kB/s"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("all ~"), std::string::npos) << shown;
}

}  // namespace
}  // namespace mpman::cli
