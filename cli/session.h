// One run of mpman: the settings, the port provider, the terminal user interface, the trace
// file, and the player session that the command runs its jobs on.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/clock.h"
#include "cli/cli_options.h"
#include "host/file_guard.h"
#include "host/image_lock.h"
#include "host/layered_settings.h"
#include "host/port_provider.h"
#include "host/run_services.h"
#include "host/status_words.h"
#include "player/player_session.h"
#include "ui/console/console_ui.h"

namespace mpman::cli {

// Whether the command may write to the player: it takes the simulated image for writing. A
// command not known here counts as one that writes.
bool CommandWrites(const CliOptions& options);

// Whether the command would use a setting of the settings file: the port settings without
// --port, RIOSPath for get without -o.
bool UsesSettings(const CliOptions& options);

class Session : public host::RunServices {
 public:
  explicit Session(const CliOptions& options);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads where things are, applies --port, opens the trace file and installs the services.
  // False with the exit status when the run cannot go on.
  bool Start(int* status);

  console::ConsoleUi& ui() { return *ui_; }
  host::LayeredSettings& settings() override { return *settings_; }
  // The clock of the session's waits and the progress texts.
  Clock& clock() override { return testClock_ ? *testClock_ : SystemClock(); }
  host::HostPortProvider* ports() override { return ports_.get(); }
  // The PC files this run must not write, replace or remove (host/file_guard.h).
  const host::FileGuard& guard() const { return guard_; }
  const CliOptions& options() const { return options_; }
  // The folder mpman was started in.
  const std::string& startFolder() const { return startFolder_; }

  // The player on the port that the settings and --port choose: the port set up and the
  // probe. Its failure ("MPMan setup failed", "MPMan not found") is returned, not told.
  player::Result ConnectPlayer();
  // ConnectPlayer, then the one directory read of the command. False with the failure told
  // (host/status_words.h). With check, that read is the consistency check
  // (PlayerSession::Check, the same register accesses), its findings in *check.
  bool OpenPlayer(player::CheckReport* check = nullptr);
  player::PlayerSession& player() { return *player_; }
  // Gives the port back (a simulated player saves its image then); before the command's
  // summary, so that a failure the port reports comes first.
  void ClosePlayer();
  // A job's failure, told in one line from its status (host/status_words.h), with the port and
  // the file being moved; cancelled: the user stopped the job.
  void TellFailure(const player::Status& status, host::Task task, bool cancelled = false);
  // The exit status for a job's result (1 or 0): a failure also when the run saw one
  // (an image that was not saved, a failure told).
  int ExitStatus(int result) const;
  // Marks the run as failed, for what the host finds wrong itself.
  void MarkFailed() { failed_ = true; }
  bool failed() const { return failed_; }
  // Whether the player could not be used (no player answered, its port or image is in use,
  // its directory could not be read): a failure of the run is then exit status 8.
  bool unusable() const { return unusable_; }
  // Text added to the line of the next failure told (what the host kept safe).
  void SetFailureNote(std::string note) { failureNote_ = std::move(note); }
  // The port as the user chose it, for messages: "sim:player.img", "/dev/parport0", "0x378".
  std::string PortName() override;
  // Ends the run: closes the trace file and tells when writing it failed. The exit status,
  // turned into a failure when the trace was not written whole.
  int Finish(int status);

  // A line of mpman's own on stderr: "mpman: " + text.
  void Tell(const std::string& text) override;
  // Tell, unless --quiet.
  void Summary(const std::string& text) override;

 private:
  const CliOptions& options_;
  std::string startFolder_;
  std::unique_ptr<console::ConsoleUi> ui_;
  std::unique_ptr<host::LayeredSettings> settings_;
  std::unique_ptr<host::HostPortProvider> ports_;
  std::unique_ptr<Clock> testClock_;
  std::unique_ptr<player::PortIo> port_;
  std::unique_ptr<player::PlayerSession> player_;
  std::FILE* trace_ = nullptr;
  bool failed_ = false;
  bool unusable_ = false;
  bool portProblemTold_ = false;
  std::string failureNote_;
  std::string defaultPortNote_;  // added to a port problem when no port was chosen

  host::ImageLock imageLock_;
  host::FileGuard guard_;

  void OnCoreMessage(const std::string& text);
  bool LockSimulatedImage();
  bool CloseTrace();
};

}  // namespace mpman::cli
