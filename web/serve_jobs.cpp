/*
 * Keeps one job's state under a mutex and turns changes to it into numbered versions that waiting
 * threads pick up. Begin hands out an id, and the worker passes it to Phase, BeginFile, Fraction
 * and finally End; a call whose id is not that of the running job changes nothing. Changes reach
 * listeners through Publish, which raises the version and wakes Wait and WaitIdle. Cancelling,
 * whether by Cancel, Stop or an owner's last stream closing, only sets a flag, and the slot stays
 * taken until End.
 */
#include "web/serve_jobs.h"

namespace mpman::web {
namespace {

// Progress is published at most this often, so that a fast transfer does not flood the
// pages; the start and end of every file and of the job are always published.
constexpr std::chrono::milliseconds kProgressInterval{150};

const char* KindWords(const std::string& kind) {
  if (kind == "upload") return "an upload";
  if (kind == "download") return "a download";
  if (kind == "delete") return "a deletion";
  if (kind == "rename") return "a rename";
  if (kind == "order") return "a new play order";
  if (kind == "init") return "the initialization";
  if (kind == "check") return "the check";
  if (kind == "map") return "the memory map";
  if (kind == "recover") return "the recovery";
  return "a job";
}

}  // namespace

nlohmann::json JobJson(const JobState& job) {
  return {{"id", job.id},
          {"kind", job.kind},
          {"owner", job.owner},
          {"running", job.running},
          {"phase", job.phase},
          {"file_index", job.fileIndex},
          {"file_count", job.fileCount},
          {"file_name", job.fileName},
          {"file_bytes", job.fileBytes},
          {"fraction", job.fraction},
          {"file_seconds", job.fileSeconds},
          {"cancel_requested", job.cancelRequested},
          {"outcome", job.outcome},
          {"message", job.message}};
}

bool JobBoard::Begin(const std::string& kind, const std::string& owner, std::uint64_t* id,
                     std::string* refusal) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stop sets this flag under the same lock, so no job can slip in after it and keep WaitIdle
  // waiting.
  if (stopping_) {
    *refusal = "mpman serve is stopping; no new job starts";
    return false;
  }
  if (job_.running) {
    *refusal = std::string(KindWords(job_.kind)) + " is running; wait until it ends (or " +
               "cancel it), then try again";
    return false;
  }
  // A fresh state drops the last job's outcome, message and cancel flag. Ids start at 1, which
  // leaves 0 free to mean no job here and whichever job runs in Cancel.
  job_ = JobState{};
  job_.id = nextId_++;
  job_.kind = kind;
  job_.owner = owner;
  job_.running = true;
  fileStart_ = std::chrono::steady_clock::now();
  *id = job_.id;
  // mutex_ is held and is not recursive: a hook that called back into the board would deadlock.
  if (runningHook_) runningHook_(kind);
  Publish();
  return true;
}

void JobBoard::Phase(std::uint64_t id, const std::string& phase) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (job_.id != id || !job_.running) return;
  // Each phase goes through the files from the first again.
  job_.phase = phase;
  // The count, name and size of the last file stay as they were until the next BeginFile.
  job_.fileIndex = 0;
  job_.fraction = 0;
  job_.fileSeconds = 0;
  fileStart_ = std::chrono::steady_clock::now();
  Publish();
}

void JobBoard::BeginFile(std::uint64_t id, int index, int count, const std::string& name,
                         std::int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (job_.id != id || !job_.running) return;
  job_.fileIndex = index;
  job_.fileCount = count;
  job_.fileName = name;
  job_.fileBytes = bytes;
  job_.fraction = 0;
  job_.fileSeconds = 0;
  fileStart_ = std::chrono::steady_clock::now();
  Publish();
}

void JobBoard::Fraction(std::uint64_t id, double fraction) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (job_.id != id || !job_.running) return;
  const auto now = std::chrono::steady_clock::now();
  job_.fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  job_.fileSeconds = std::chrono::duration<double>(now - fileStart_).count();
  // A share that comes 40 ms after the last publication is stored but wakes nobody; the next
  // publication of any kind carries it. A full share goes out at once, so the end of a file is not
  // held back.
  if (now - lastPublished_ >= kProgressInterval || job_.fraction >= 1) Publish();
}

void JobBoard::End(std::uint64_t id, const std::string& outcome, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (job_.id != id || !job_.running) return;
  job_.running = false;
  job_.outcome = outcome;
  job_.message = message;
  if (runningHook_) runningHook_("");
  Publish();
}

bool JobBoard::Cancel(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!job_.running || (id != 0 && job_.id != id)) return false;
  job_.cancelRequested = true;
  Publish();
  return true;
}

bool JobBoard::CancelRequested(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A job that has ended or been replaced also reads as cancelled, so a worker with an old id
  // stops.
  return job_.id != id || !job_.running || job_.cancelRequested;
}

bool JobBoard::Running(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return job_.id == id && job_.running;
}

void JobBoard::DirectoryChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++directoryGeneration_;
  Publish();
}

void JobBoard::StreamOpened(const std::string& owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++streams_[owner];
}

void JobBoard::StreamClosed(const std::string& owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = streams_.find(owner);
  if (found == streams_.end()) return;
  // With two streams open, the first close leaves 1 and returns here; the second reaches 0 and
  // goes on to the cancel.
  if (--found->second > 0) return;
  streams_.erase(found);
  if (job_.running && !owner.empty() && job_.owner == owner) {
    job_.cancelRequested = true;
    Publish();
  }
}

std::uint64_t JobBoard::Wait(std::uint64_t seen, std::chrono::milliseconds timeout,
                             nlohmann::json* event) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a version published between two calls is not
  // missed. Versions may be skipped: a caller that saw 5 when the board is at 8 gets one event
  // with the latest state. After Stop this no longer blocks, so a calling loop must check
  // stopping() to end.
  changed_.wait_for(lock, timeout, [&] { return version_ != seen || stopping_; });
  *event = version_ != seen ? EventLocked() : nlohmann::json();
  return version_;
}

nlohmann::json JobBoard::Snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  return EventLocked();
}

void JobBoard::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  if (job_.running) job_.cancelRequested = true;
  Publish();
}

bool JobBoard::stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

void JobBoard::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Only End clears running, so this blocks for as long as the worker takes to notice the cancel
  // and call it.
  changed_.wait(lock, [&] { return !job_.running; });
}

void JobBoard::Publish() {
  ++version_;
  lastPublished_ = std::chrono::steady_clock::now();
  // Streams and WaitIdle share this condition variable, so waking just one thread could miss the
  // one concerned.
  changed_.notify_all();
}

nlohmann::json JobBoard::EventLocked() {
  return {{"version", version_}, {"directory", directoryGeneration_}, {"job", JobJson(job_)}};
}

}  // namespace mpman::web
