// The terminal's progress window around one job of the player session: the window the
// progress line is drawn from, its label and memory figures, and Ctrl-C as the job's cancel
// token. The session's calls take job(); whether the user cancelled is their result.
#pragma once

#include <cstdint>
#include <string>

#include "cli/session.h"
#include "player/player_session.h"
#include "ui/progress.h"
#include "ui/window_sink.h"

namespace mpman::cli {

class ConsoleJob {
 public:
  // Installs the Ctrl-C handler (from here on it is the Cancel button) and opens the window.
  explicit ConsoleJob(Session& session);
  ~ConsoleJob();
  ConsoleJob(const ConsoleJob&) = delete;
  ConsoleJob& operator=(const ConsoleJob&) = delete;

  // Starts a new item: the bar back at 0, the label shown.
  void Begin(const std::string& label);
  // The upload's memory figures, as the progress window shows them ("32 MB", "3").
  void ShowFigures(std::int64_t availMb, std::int64_t usedMb, std::int64_t remainMb,
                   std::int64_t entries);
  // Closes the window before the job's end (a failure is told without it).
  void Close();

  const player::Job& job() const { return job_; }
  // The window's sink that job() reports to, for a sink that adds to it.
  player::ProgressSink& sink() { return sink_; }
  bool cancelled() const { return cancel_.cancelled(); }

 private:
  // The window's progress logic for the display; the token for the cancel.
  class Seam final : public Progress {
   public:
    Seam(Session& session, const player::CancelToken& cancel);
    void BeginFile(WindowRef window) override { display_.BeginFile(window); }
    void ShowBlock(std::uint32_t done, std::uint32_t total) override {
      display_.ShowBlock(done, total);
    }
    void BeginFormat(WindowRef window) override { display_.BeginFormat(window); }
    void ShowFormat(std::uint16_t remaining, std::int32_t elapsed) override {
      display_.ShowFormat(remaining, elapsed);
    }
    // Draws the line and takes a Ctrl-C, then answers from the token.
    bool Continue() override {
      display_.Continue();
      return !cancel_.cancelled();
    }

   private:
    WindowProgress display_;
    const player::CancelToken& cancel_;
  };

  Session& session_;
  player::CancelToken cancel_;
  Seam seam_;
  WindowSink sink_;
  WindowRef window_ = nullptr;
  player::Job job_;
};

}  // namespace mpman::cli
