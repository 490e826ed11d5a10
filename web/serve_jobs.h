// The one job of `mpman serve` at a time, and what every open page hears of it.
//
// A job is reserved before it touches the player; while it runs every other is refused with
// a line that names it (never queued: the user of another page would not know what waits).
// Its progress (file n of m, the share of the file done, the time it has taken) and its end
// are published as versions of one state; each open page's event stream waits for the next
// version. Cancel is a flag the job's progress reads before each block. A page that starts
// a job is its owner: when the owner's last event stream closes (the page was closed) the
// job is cancelled, as Ctrl-C cancels a job of mpman.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace mpman::web {

struct JobState {
  std::uint64_t id = 0;  // 0: no job has run yet
  std::string kind;      // "upload", "download", "delete", "rename", "order", "init", ...
  std::string owner;     // the page that started it, empty when unknown
  bool running = false;
  std::string phase;  // "receiving" (browser to PC), "transferring" (PC and player), ...
  int fileIndex = 0;  // from 0
  int fileCount = 0;
  std::string fileName;
  std::int64_t fileBytes = 0;
  double fraction = 0;     // of the current file, 0 to 1
  double fileSeconds = 0;  // since the current file began
  bool cancelRequested = false;
  std::string outcome;  // once ended: "done", "failed", "cancelled", "refused"
  std::string message;  // once ended: one line for the user
};

nlohmann::json JobJson(const JobState& job);

class JobBoard {
 public:
  // Reserves the slot for a job of kind. False with refusal (one line naming the job that
  // runs) when one runs or the server is stopping.
  bool Begin(const std::string& kind, const std::string& owner, std::uint64_t* id,
             std::string* refusal);
  // The running job's progress.
  void Phase(std::uint64_t id, const std::string& phase);
  void BeginFile(std::uint64_t id, int index, int count, const std::string& name,
                 std::int64_t bytes);
  void Fraction(std::uint64_t id, double fraction);
  // Ends job id; its state stays published until the next job begins.
  void End(std::uint64_t id, const std::string& outcome, const std::string& message);
  // Called with the job's kind when a job begins and with "" when it ends, under the board's
  // lock: it must only note the fact (mpman serve picks the words of a Ctrl-C by it).
  void SetRunningHook(std::function<void(const std::string& kind)> hook) {
    runningHook_ = std::move(hook);
  }

  // Asks the running job to stop (id 0: whichever runs). False when no such job runs.
  bool Cancel(std::uint64_t id);
  bool CancelRequested(std::uint64_t id);
  // Whether job id is the one running.
  bool Running(std::uint64_t id);

  // The player's directory changed: pages read it again.
  void DirectoryChanged();

  // An owner's event stream opened or closed. The last close of the owner of the running
  // job cancels it.
  void StreamOpened(const std::string& owner);
  void StreamClosed(const std::string& owner);

  // Waits until the version differs from seen, the server stops or timeout passes; the
  // current version and the event to send for it (null when nothing changed).
  std::uint64_t Wait(std::uint64_t seen, std::chrono::milliseconds timeout, nlohmann::json* event);
  nlohmann::json Snapshot();

  // No new job from now on; wakes every waiting stream.
  void Stop();
  bool stopping();
  // Waits until no job runs (after Stop and Cancel, for a clean exit).
  void WaitIdle();

 private:
  void Publish();  // with mutex_ held
  nlohmann::json EventLocked();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t version_ = 1;
  std::uint64_t nextId_ = 1;
  std::uint64_t directoryGeneration_ = 1;
  JobState job_;
  std::chrono::steady_clock::time_point fileStart_;
  std::chrono::steady_clock::time_point lastPublished_;
  std::map<std::string, int> streams_;
  bool stopping_ = false;
  std::function<void(const std::string&)> runningHook_;
};

}  // namespace mpman::web
