// The player for mpman's own read-only commands (recover, map), which are none of the
// plug-in's three jobs: the same settings, backend, setup and probe as every job of
// do_feed_mpman, on a record of the command's own, released when the object goes. Nothing
// here writes to the player.
#pragma once

#include <memory>
#include <string>

#include "cli/session.h"
#include "device/mpman_device.h"
#include "entry/call_context.h"
#include "ui/progress.h"

namespace mpman::cli {

class ReadOnlyPlayer {
 public:
  explicit ReadOnlyPlayer(Session& session);
  ~ReadOnlyPlayer();
  ReadOnlyPlayer(const ReadOnlyPlayer&) = delete;
  ReadOnlyPlayer& operator=(const ReadOnlyPlayer&) = delete;

  // Opens the port and probes the player; false with the failure told ("MPMan not found").
  bool Open();
  // Reads the directory; false with the record's error in *problem.
  bool ReadDirectory(std::string* problem);
  MPManDevice& device() { return *record_; }

 private:
  Session& session_;
  std::unique_ptr<MPManDevice> record_;
  std::unique_ptr<WindowProgress> progress_;
  std::unique_ptr<CallContext> call_;
};

// The progress window of a scan or a read, shown as for a transfer: one item per label, a
// percentage and times per item, Ctrl-C as Cancel (answered at the next block).
class RecoveryWindow {
 public:
  explicit RecoveryWindow(Session& session);
  ~RecoveryWindow();
  RecoveryWindow(const RecoveryWindow&) = delete;
  RecoveryWindow& operator=(const RecoveryWindow&) = delete;

  // Starts a new item: the bar back at 0, the label shown.
  void Begin(const std::string& label);
  WindowRef window() const { return window_; }
  bool cancelled() const { return cancelRequested != 0; }

 private:
  Session& session_;
  WindowRef window_ = nullptr;
};

}  // namespace mpman::cli
