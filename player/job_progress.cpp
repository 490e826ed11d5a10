/*
 * Translates the progress calls of a running operation into events for the job's sink, filtered by
 * the kind of operation. A begin call resets the file's counters, block calls advance them, and
 * End closes a file with its outcome. The Job is held by reference and must outlive the adapter;
 * its sink and cancel token may both be null.
 */
#include "player/job_progress.h"

namespace mpman::player {

JobProgress::JobProgress(const Job& job, Kind kind, FileProgress file, std::int32_t blockSize)
    : job_(job), kind_(kind), file_(std::move(file)), blockSize_(blockSize) {}

void JobProgress::BeginFile(WindowRef window) {
  (void)window;
  file_.bytesDone = 0;
  file_.blocksDone = 0;
  if (sizeFrom_ != nullptr && sizeFrom_->entryCount > sizeAt_ && sizeAt_ >= 0) {
    file_.bytesTotal = sizeFrom_->entries[sizeAt_].size;
  }
  if (job_.progress == nullptr) return;
  if (kind_ == Kind::kFile) job_.progress->FileBegins(file_);
  if (kind_ == Kind::kScan) job_.progress->ScanBegins();
}

void JobProgress::ShowBlock(std::uint32_t done, std::uint32_t total) {
  if (job_.progress == nullptr) return;
  if (kind_ == Kind::kScan) {
    job_.progress->ScanMoves(static_cast<std::int32_t>(done), static_cast<std::int32_t>(total));
    return;
  }
  // Every block but the last is full.
  const std::int64_t bytes = static_cast<std::int64_t>(done) * blockSize_;
  // Capped because the last block may be partly filled: with 8192-byte blocks, 13 blocks make
  // 106496 bytes, but a 100000-byte file shows 100000.
  file_.bytesDone = bytes < file_.bytesTotal ? bytes : file_.bytesTotal;
  file_.blocksDone = done;
  file_.blocksTotal = total;
  job_.progress->FileMoves(file_);
}

void JobProgress::BeginFormat(WindowRef window) {
  (void)window;
  if (job_.progress != nullptr) job_.progress->FormatBegins();
}

void JobProgress::ShowFormat(std::uint16_t remaining, std::int32_t elapsed) {
  // The format counts down and the sink counts up: 30 remaining is passed on as 70.
  if (job_.progress != nullptr) job_.progress->FormatMoves(100 - remaining, elapsed);
}

bool JobProgress::Continue() {
  // The sink first: a window that must be served is served before every block.
  const bool go = (job_.progress == nullptr || job_.progress->KeepGoing()) &&
                  (job_.cancel == nullptr || !job_.cancel->cancelled());
  // Never cleared again, so stopped() still tells of the stop after the operation has returned.
  if (!go) stopped_ = true;
  return go;
}

void JobProgress::End(Outcome outcome) {
  if (job_.progress == nullptr || kind_ != Kind::kFile) return;
  if (outcome == Outcome::kDone) file_.bytesDone = file_.bytesTotal;
  job_.progress->FileEnds(file_, outcome);
}

}  // namespace mpman::player
