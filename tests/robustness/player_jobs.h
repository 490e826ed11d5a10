// The jobs a user runs against a player, each one call of do_feed_mpman on a simulated player
// whose image file persists between calls, as a real player's flash does. Each call may carry
// simulator fault options; what the call showed, which faults reached the PC, and how the
// link's retries went come back in a CallOutcome.
//
//   PlayerJobs jobs("/tmp/run7");
//   jobs.FreshPlayer("blocks=256");
//   CallOutcome up = jobs.Upload({jobs.PcFile("a.mp3", bytes)}, ",failcmd=40");
//   CallOutcome rm = jobs.Delete({1}, ",seed=3,flip=1e-6");
//
// Every call runs with the recording user interface and a clock that steps 250 ms on each
// read, so the retry pause takes two clock reads and a pause count falls out of the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_player.h"

namespace mpman::robustness {

// A command as the wire carried it: operation byte and block (or -1 for the format).
struct WireCommand {
  std::uint8_t op;
  int block;
  std::uint64_t access;  // the player's register accesses when its header was complete
};

struct CallOutcome {
  int result = 0;                   // do_feed_mpman's
  std::vector<std::string> errors;  // texts of the "VORNEX Error" boxes, in order
  std::vector<std::string> strays;  // boxes with another caption, or an unknown text
  sim::SimPlayer::FaultCounts faults;
  std::uint64_t commands = 0;  // accepted by the player
  std::uint64_t accesses = 0;  // register accesses
  std::vector<WireCommand> sent;
  // Verified operations (one command or a run of attempts at the same block) that needed
  // more than one attempt: those that then succeeded, and those that ran out of attempts.
  int recovered = 0;
  int gaveUp = 0;
  std::vector<std::string> violations;  // protocol violations the player saw
  // The call's last write belonged to the verified write of block 0 (the map block), and only
  // reads came after it: the read-back of the directory that follows a failed write.
  bool endedInMapWrite = false;

  bool Failed() const { return result == 0 || !errors.empty(); }
};

class PlayerJobs {
 public:
  // folder: created if missing; holds the image, the PC files and the download folders.
  explicit PlayerJobs(std::string folder);
  ~PlayerJobs();
  PlayerJobs(const PlayerJobs&) = delete;
  PlayerJobs& operator=(const PlayerJobs&) = delete;

  const std::string& folder() const { return folder_; }
  std::string image() const { return folder_ + "/player.img"; }

  // Replaces the image with a freshly formatted player ("blocks=256,bad=300+301").
  bool FreshPlayer(const std::string& options, std::string* error);
  // Writes a PC file into the folder and returns its path.
  std::string PcFile(const std::string& name, const std::string& bytes);

  // Settings of every later call, beside or instead of "RIOdevice" (the player) and
  // "RIOSPath" (empty); an empty map puts the usual ones back.
  void SetSettings(std::map<std::string, std::string> settings) { settings_ = std::move(settings); }
  // Later calls read their settings from this INI file with the library's own reader
  // instead ("RIOdevice" must name the player there); "" goes back to the map above.
  void SetIniFile(std::string path) { iniFile_ = std::move(path); }
  // Called at every drain of the user interface's events during later calls, with its count.
  void OnPump(std::function<void(int)> hook) { onPump_ = std::move(hook); }

  // faults: simulator options appended to "sim:IMAGE", each with its leading comma.
  CallOutcome Upload(const std::vector<std::string>& paths, const std::string& faults = "");
  // The upload with the host's records and list-box items as they are given, however long.
  CallOutcome UploadRaw(const std::vector<std::string>& records,
                        const std::vector<std::string>& items);
  CallOutcome List(const std::string& faults = "");
  // Downloads the rows (positions from 0) into into, a folder that must exist.
  CallOutcome Download(const std::vector<int>& rows, const std::string& into,
                       const std::string& faults = "");
  CallOutcome Delete(const std::vector<int>& rows, const std::string& faults = "");
  CallOutcome Initialize(const std::string& faults = "");

 private:
  struct Services;
  CallOutcome Call(int mode, const std::string& faults, const std::vector<std::string>& paths,
                   const std::vector<std::string>& items, const std::vector<int>& rows, int command,
                   const std::string& into);

  std::string folder_;
  std::map<std::string, std::string> settings_;
  std::string iniFile_;
  std::function<void(int)> onPump_;
  std::unique_ptr<Services> services_;
};

// True when text is one of the system's failure messages (the message formats of the modes,
// whatever the record's own text inside them).
bool IsSystemMessage(const std::string& text);

// text without the line break that ends several of the system's messages.
std::string OneLine(std::string text);

}  // namespace mpman::robustness
