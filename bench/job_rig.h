// Whole jobs of the entry point against an in-memory simulated player, the way a host runs
// them: host services installed, do_feed_mpman called with a mode, the player reached through
// a port provider. The user interface shows nothing, answers the host's list box with one
// file, plays the contents dialog as a user who selects one row and presses one button, and
// notes how far apart (in register accesses and clock milliseconds) its message pumps come.
//
//   JobRig rig("blocks=4096");
//   rig.Upload("/tmp/a.mp3");       // 1 when the job succeeded
//   rig.Download(0);                // row 0, into the current folder
//   rig.player().accessCount();
//   rig.ui().spans().betweenPumps   // the longest stretch without a pump
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "device/mpman_device.h"
#include "entry/host_services.h"
#include "sim/sim_player.h"
#include "ui/ui_platform.h"

namespace mpman::bench {

// A clock that runs on its reads: every millisecond read is one millisecond later, so a
// retry pause costs 250 reads instead of 250 ms; the calendar moves one second every
// readsPerSecond calendar reads (0: never).
class SteppingClock final : public Clock {
 public:
  std::uint64_t Milliseconds() override { return ++ms_; }
  std::int64_t CalendarSeconds() override {
    if (readsPerSecond_ > 0 && ++calendarReads_ % readsPerSecond_ == 0) ++seconds_;
    return seconds_;
  }
  void SetReadsPerSecond(std::uint64_t reads) { readsPerSecond_ = reads; }
  std::uint64_t ms() const { return ms_; }

 private:
  std::uint64_t ms_ = 0;
  std::int64_t seconds_ = 1000000;
  std::uint64_t readsPerSecond_ = 0;
  std::uint64_t calendarReads_ = 0;
};

// A stretch of a job while its progress window was open, in accesses and in milliseconds of
// the job's clock (the retry pauses).
struct Span {
  std::uint64_t accesses = 0;
  std::uint64_t ms = 0;
};

struct PumpSpans {
  Span beforeFirstPump;  // window created to the first pump
  Span betweenPumps;     // the longest from one pump to the next
  Span afterLastPump;    // the last pump to the window's end
  std::uint64_t pumps = 0;
};

class QuietUi final : public UiPlatform {
 public:
  QuietUi(const sim::SimPlayer& player, const SteppingClock& clock)
      : player_(player), clock_(clock) {}

  void SetHostFile(const char* path) { hostFile_ = path; }
  // What the contents dialog's user does: select row, press command (then OK).
  void SetContentsCommand(int row, int command) {
    row_ = row;
    command_ = command;
  }
  const PumpSpans& spans() const { return spans_; }
  void ResetSpans() { spans_ = PumpSpans{}; }
  const std::string& lastMessage() const { return lastMessage_; }

  WindowRef CreateProgressWindow(WindowRef owner) override;
  void DestroyWindow(WindowRef window) override;
  WindowRef GetControl(WindowRef window, int) override { return window; }
  void SetControlText(WindowRef, int, const char*) override {}
  void SetBarRange(WindowRef, int, int) override {}
  void SetBarStep(WindowRef, int) override {}
  void MoveBar(WindowRef, int) override {}
  void SetBarPosition(WindowRef, int) override {}
  void DrainEvents(WindowRef window) override;
  void ShowMessage(WindowRef owner, const char* text, const char* caption) override;
  int HostListCount(WindowRef) override { return hostFile_ != nullptr ? 1 : 0; }
  void HostListText(WindowRef, int index, char* buffer, std::size_t size) override;
  int RunContentsDialog(WindowRef owner, ContentsDialogHandler& handler) override;
  void EndDialog(WindowRef, int result) override;
  void EnableWindow(WindowRef, bool) override {}
  void ListReset(WindowRef, int) override {}
  void ListSetTabStops(WindowRef, int, const int*, int) override {}
  void ListSetHorizontalExtent(WindowRef, int, int) override {}
  void ListAddString(WindowRef, int, const char*) override {}
  void ListDeleteString(WindowRef, int, int) override {}
  int ListGetSelItems(WindowRef, int, int* items, int max) override;

 private:
  Span Since() const;

  const sim::SimPlayer& player_;
  const SteppingClock& clock_;
  const char* hostFile_ = nullptr;
  int row_ = -1;
  int command_ = 0;
  bool ended_ = false;
  int result_ = 0;
  bool opened_ = false;
  std::uint64_t pumpsInWindow_ = 0;
  // Where the last mark (window created, pump) stood.
  std::uint64_t markAccesses_ = 0;
  std::uint64_t markMs_ = 0;
  PumpSpans spans_;
  std::string lastMessage_;
};

// A simulated player made from an option string ("blocks=4096"); a benchmark cannot run
// without one, so a bad string ends the program with the simulator's reason.
std::unique_ptr<sim::SimPlayer> MakePlayer(const std::string& options);

class JobRig {
 public:
  // options: the simulator's option string without an image ("blocks=4096,busy=5"); the
  // flash lives in memory only.
  explicit JobRig(const std::string& options);
  ~JobRig();
  JobRig(const JobRig&) = delete;
  JobRig& operator=(const JobRig&) = delete;

  // One call of do_feed_mpman each; the result is the entry point's.
  int Upload(const char* path);
  int Contents();         // the contents dialog opened and closed with OK
  int Download(int row);  // into the current folder
  int Delete(int row);
  int Initialize();
  // A change of the directory the way a host makes one (mpman mv, mpman order): a record set
  // up as the modes set it up, the probe, the directory read, edit on the record, the
  // directory write. 1 when all of it succeeded.
  int Change(const std::function<bool(MPManDevice&)>& edit);

  // Puts entries whose chains have the given lengths, named "track00.mp3" onward, onto the
  // player (only their directory blocks are written, not their data blocks).
  bool Seed(const std::vector<std::int64_t>& chains);

  sim::SimPlayer& player() { return *player_; }
  SteppingClock& clock() { return clock_; }
  QuietUi& ui() { return *ui_; }

 private:
  class Ports;

  SteppingClock clock_;
  std::unique_ptr<sim::SimPlayer> player_;
  std::unique_ptr<QuietUi> ui_;
  std::unique_ptr<Ports> ports_;
  HostServices saved_;
};

// A PC file of size bytes at path, its bytes differing from block to block.
bool WritePcFile(const std::string& path, std::size_t size);

// The PC side of a benchmark: a folder under the system's temporary folder, named with the
// tag and the process id (other runs may share the machine), which is the current folder
// while it exists, so that downloads land in it (the download-folder setting is empty).
// Removed with everything in it at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Writes a PC file of size bytes into the folder's pc/ (apart from the downloads); its
  // path, or "" when it cannot be written.
  std::string PcFile(const std::string& name, std::size_t size);
  // Size of the downloaded file name, or -1 when there is none.
  std::int64_t DownloadedSize(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path saved_;
};

}  // namespace mpman::bench
