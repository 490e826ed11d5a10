// One run of mpman: the settings, the port provider, the terminal user interface and the
// trace file, installed as the core's host services around calls of do_feed_mpman.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/clock.h"
#include "cli/cli_options.h"
#include "cli/cli_settings.h"
#include "cli/failure_text.h"
#include "cli/image_lock.h"
#include "cli/port_provider.h"
#include "entry/call_context.h"
#include "ui/console/console_ui.h"

namespace mpman::cli {

class Session {
 public:
  explicit Session(const CliOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads where things are, applies --port, opens the trace file and installs the services.
  // False with the exit status when the run cannot go on.
  bool Start(int* status);

  console::ConsoleUi& ui() { return *ui_; }
  CliSettings& settings() { return *settings_; }
  // The services installed for the core, for the parts of mpman that drive the record
  // themselves.
  Clock& clock() { return testClock_ ? *testClock_ : SystemClock(); }
  PortProvider* ports() { return ports_.get(); }
  const CliOptions& options() const { return options_; }
  // The folder mpman was started in.
  const std::string& startFolder() const { return startFolder_; }

  // One call of do_feed_mpman with the console's host window; its result (1 or 0). The
  // core's message boxes are told as one line each (cli/failure_text.h).
  int Feed(int mode, const HostFileRecord* records);
  // The exit status for a job's result: 1 also when the job showed a failure although it
  // reports success (the contents dialog's commands report theirs only in a message box),
  // and when the host saw one (an image that was not saved).
  int ExitStatus(int result) const;
  // Marks the run as failed, for what the host finds wrong itself.
  void MarkFailed() { failed_ = true; }
  bool failed() const { return failed_; }
  // Text added to the line of the next message box of the core (what the host kept safe).
  void SetFailureNote(std::string note) { failureNote_ = std::move(note); }
  // The port as the user chose it, for messages: "sim:player.img", "/dev/parport0", "0x378".
  std::string PortName();
  // Ends the run: closes the trace file and tells when writing it failed. The exit status,
  // turned into a failure when the trace was not written whole.
  int Finish(int status);

  // A line of mpman's own on stderr: "mpman: " + text.
  void Tell(const std::string& text);
  // Tell, unless --quiet.
  void Summary(const std::string& text);

 private:
  const CliOptions& options_;
  std::string startFolder_;
  std::unique_ptr<console::ConsoleUi> ui_;
  std::unique_ptr<CliSettings> settings_;
  std::unique_ptr<CliPortProvider> ports_;
  std::unique_ptr<Clock> testClock_;
  std::FILE* trace_ = nullptr;
  bool failed_ = false;
  bool portProblemTold_ = false;
  std::string failureNote_;
  std::string defaultPortNote_;  // added to a port problem when no port was chosen

  ImageLock imageLock_;

  void OnCoreMessage(const std::string& text);
  bool LockSimulatedImage();
  bool CloseTrace();
};

}  // namespace mpman::cli
