// The progress window as a session's progress sink: what a long call reports goes to a
// Progress seam (the window's logic, ui/progress_window.h) drawing in the window given here, and
// the seam's Continue, which serves the window's events, is the sink's KeepGoing. The window
// travels in the sink; the session's calls know none.
#pragma once

#include "base/progress.h"
#include "base/window_ref.h"
#include "player/player_session.h"

namespace mpman {

class WindowSink final : public player::ProgressSink {
 public:
  // seam is not owned; window may be null (the operation runs without display).
  WindowSink(Progress& seam, WindowRef window) : seam_(&seam), window_(window) {}

  void FileBegins(const player::FileProgress&) override { seam_->BeginFile(window_); }
  void FileMoves(const player::FileProgress& file) override {
    seam_->ShowBlock(file.blocksDone, file.blocksTotal);
  }
  void FormatBegins() override { seam_->BeginFormat(window_); }
  void FormatMoves(int percentDone, std::int32_t elapsed) override {
    seam_->ShowFormat(static_cast<std::uint16_t>(100 - percentDone), elapsed);
  }
  void ScanBegins() override { seam_->BeginFile(window_); }
  void ScanMoves(std::int32_t done, std::int32_t total) override {
    seam_->ShowBlock(static_cast<std::uint32_t>(done), static_cast<std::uint32_t>(total));
  }
  bool KeepGoing() override { return seam_->Continue(); }

  // The job of a long call that reports here.
  player::Job job() { return player::Job{this, nullptr}; }

 private:
  Progress* seam_;
  WindowRef window_;
};

}  // namespace mpman
