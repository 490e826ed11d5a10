// The core's progress seam (base/progress.h) over a session's Job: what the transfers, the
// format and the scan report goes to the job's ProgressSink, in bytes, blocks and files, and
// their Continue asks the sink's KeepGoing and the job's CancelToken. The adapter notes
// whether the operation was told to stop, which is how a session tells a cancel from a
// failure and from a success.
#pragma once

#include <cstdint>

#include "base/progress.h"
#include "player/player_session.h"

namespace mpman::player {

class JobProgress final : public Progress {
 public:
  enum class Kind { kFile, kFormat, kScan };

  // file: the file the operation moves (kFile), its bytesTotal the size when known before;
  // blockSize: the bytes of each block but the last.
  JobProgress(const Job& job, Kind kind, FileProgress file = {}, std::int32_t blockSize = 0);

  void BeginFile(WindowRef window) override;
  void ShowBlock(std::uint32_t done, std::uint32_t total) override;
  void BeginFormat(WindowRef window) override;
  void ShowFormat(std::uint16_t remaining, std::int32_t elapsed) override;
  bool Continue() override;

  // The size of the file is that of record's entry at position once the file begins (an
  // upload makes the entry just before its first block).
  void TakeSizeFrom(const MPManDevice& record, std::int32_t position) {
    sizeFrom_ = &record;
    sizeAt_ = position;
  }
  // Tells the sink that the file ended with outcome (bytesDone = bytesTotal when done).
  void End(Outcome outcome);
  bool stopped() const { return stopped_; }
  // The window the operation draws in: none; a sink that draws in one knows it.
  WindowRef window() const { return nullptr; }

 private:
  const Job& job_;
  Kind kind_;
  FileProgress file_;
  std::int32_t blockSize_;
  bool stopped_ = false;
  const MPManDevice* sizeFrom_ = nullptr;
  std::int32_t sizeAt_ = 0;
};

// Binds progress to record for as long as it lives, and the record's earlier one again after.
class ProgressBinding {
 public:
  ProgressBinding(MPManDevice& record, Progress& progress)
      : record_(record), before_(record.progress) {
    record_.progress = &progress;
  }
  ~ProgressBinding() { record_.progress = before_; }
  ProgressBinding(const ProgressBinding&) = delete;
  ProgressBinding& operator=(const ProgressBinding&) = delete;

 private:
  MPManDevice& record_;
  Progress* before_;
};

}  // namespace mpman::player
