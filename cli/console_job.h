// The terminal's progress line around one job of the player session, drawn from the
// session's progress sink: the item's label and the upload's memory figures, the share of
// each file (or of the format's wait) done with its elapsed and projected times, and Ctrl-C
// as the job's cancel token. The session's calls take job(); whether the user cancelled is
// their result.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "cli/session.h"
#include "player/player_session.h"

namespace mpman::cli {

class ConsoleJob final : public player::ProgressSink {
 public:
  // Installs the Ctrl-C handler (from here on it is the Cancel button) and opens the line.
  explicit ConsoleJob(Session& session);
  ~ConsoleJob() override;
  ConsoleJob(const ConsoleJob&) = delete;
  ConsoleJob& operator=(const ConsoleJob&) = delete;

  // Starts a new item: the bar back at 0, the label shown.
  void Begin(const std::string& label);
  // The upload's memory figures, as the plug-in's progress window shows them ("32 MB", "3").
  void ShowFigures(std::int64_t availMb, std::int64_t usedMb, std::int64_t remainMb,
                   std::int64_t entries);
  // Closes the line before the job's end (a failure is told without it).
  void Close();

  const player::Job& job() const { return job_; }
  bool cancelled() const { return cancel_.cancelled(); }
  // The sink job() reports to, for a sink that adds to it.
  player::ProgressSink& sink() { return *this; }

  // The progress sink. A file's (or a scan's) share is the whole percentage of its blocks
  // before the next one, shown when it changes and is not 0, with the seconds since the file
  // began and the projected seconds of the whole file; the format's is the share of its wait
  // done. Before each block the line is drawn and a Ctrl-C taken.
  void FileBegins(const player::FileProgress& file) override;
  void FileMoves(const player::FileProgress& file) override;
  void FormatBegins() override;
  void FormatMoves(int percentDone, std::int32_t elapsedSeconds) override;
  void ScanBegins() override;
  void ScanMoves(std::int32_t blocksDone, std::int32_t blocksTotal) override;
  bool KeepGoing() override;

 private:
  void BeginShare();
  void ShowShare(std::uint32_t done, std::uint32_t total);
  void ShowTimes(unsigned percent, std::int32_t elapsed);

  Session& session_;
  Clock& clock_;
  player::CancelToken cancel_;
  bool open_ = false;
  player::Job job_;
  std::int64_t startTime_ = 0;   // calendar seconds when the file's blocks began
  std::uint16_t lastShown_ = 0;  // the file's percentage last shown
  int lastRemaining_ = 0;        // the format's share still ahead, last shown
};

}  // namespace mpman::cli
