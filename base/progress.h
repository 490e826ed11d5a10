// Progress: what a long operation (a file transfer or the media format) tells the user while
// it runs, and how it learns that the user wants it to stop.
//
// The operations live beneath the user interface, so they speak only to this seam; the
// plug-in's progress window implements it (ui/progress_window.h), and the session's job
// progress (player/job_progress.h) for every other host. A record that was given none reports
// to NoProgress(), which shows nothing and never cancels.
//
// A file transfer calls BeginFile once, then before each block BeforeBlock. The format calls
// BeginFormat once, then in each pass of its wait ShowFormat (only when the share still
// ahead has changed and is not 0) and Continue.
#pragma once

#include <cstdint>

#include "base/window_ref.h"

namespace mpman {

class Progress {
 public:
  virtual ~Progress() = default;

  // --- File transfers -----------------------------------------------------------------------
  // The block loop of one file begins, shown in window (null: no window).
  virtual void BeginFile(WindowRef window) = 0;
  // The block with index done of total (total >= 1) is next.
  virtual void ShowBlock(std::uint32_t done, std::uint32_t total) = 0;

  // --- Media format -------------------------------------------------------------------------
  // The format's wait begins, shown in window.
  virtual void BeginFormat(WindowRef window) = 0;
  // remaining: the percentage of the wait still ahead (1 to 100); elapsed: seconds since the
  // wait began.
  virtual void ShowFormat(std::uint16_t remaining, std::int32_t elapsed) = 0;

  // --- Both ---------------------------------------------------------------------------------
  // Handles the user's pending events; false once the user has cancelled.
  virtual bool Continue() = 0;

  // What a transfer does before each block: shows it, then gives the user a chance to cancel.
  // False when the transfer must stop before it touches the block.
  bool BeforeBlock(std::uint32_t done, std::uint32_t total) {
    ShowBlock(done, total);
    return Continue();
  }
};

// Shows nothing and never cancels: for records that run without a user interface.
class SilentProgress final : public Progress {
 public:
  void BeginFile(WindowRef) override {}
  void ShowBlock(std::uint32_t, std::uint32_t) override {}
  void BeginFormat(WindowRef) override {}
  void ShowFormat(std::uint16_t, std::int32_t) override {}
  bool Continue() override { return true; }
};

// The one SilentProgress that records fall back on; it has no state.
inline Progress& NoProgress() {
  static SilentProgress none;
  return none;
}

}  // namespace mpman
