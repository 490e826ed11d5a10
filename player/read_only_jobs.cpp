// The session's jobs that write nothing to the player: the check, the recovery scan and the
// copy of what it found, the memory map.
#include <cstdio>

#include "player/job_progress.h"
#include "player/player_session.h"
#include "player/session_texts.h"
#include "transfer/recovered_file.h"

namespace mpman::player {

// Reads the directory only, under a default Job; a failed read therefore comes back as
// kDirectoryUnreadable with the reason in cause.
Result PlayerSession::Check(CheckReport* report) {
  return CheckIn(CheckScope::kDirectory, report, Job{});
}

Result PlayerSession::Check(CheckReport* report, const Job& job) {
  return CheckIn(CheckScope::kRecords, report, job);
}

// *report and lastCheck_ change only once the whole check has been read, so a cancelled or failed
// check leaves both as they were. UploadRefusal judges later uploads by lastCheck_.
Result PlayerSession::CheckIn(CheckScope scope, CheckReport* report, const Job& job) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  auto found = std::make_unique<DirectoryReport>();
  JobProgress progress(job, JobProgress::Kind::kScan);
  ProgressBinding binding(device, progress);
  if (!CheckDirectory(device, found.get(), scope, progress.window())) {
    // A cancel can end the check with a false return too, so it is asked about before the error is
    // read.
    if (progress.stopped()) return Cancelled();
    const Status failed = Failure();
    Status result = failed;
    // The directory part is what a quick check reads; the data blocks' records fail as what
    // stopped them.
    if (scope == CheckScope::kDirectory) {
      // A player that stops answering gives kind kDirectoryUnreadable and cause kTimeout, and
      // IsTimeout() still holds through cause.
      result.kind = StatusKind::kDirectoryUnreadable;
      result.cause = failed.kind;
    }
    if (result.message.empty()) result.message = "a sector could not be read";
    return result;
  }
  report->findings.clear();
  report->total = found->total;
  char text[256];
  for (int i = 0; i < found->count; ++i) {
    const Finding& finding = found->findings[i];
    report->findings.push_back({finding, FindingKindName(finding.kind),
                                DescribeFinding(finding, device, text, sizeof text)});
  }
  // The session may pass lastCheck_ itself as report; it is then already filled and needs no copy.
  if (report != lastCheck_.get()) *lastCheck_ = *report;
  RememberHeld(true);
  return {};
}

Result PlayerSession::Scan(ScanScope scope, RecoveryScan& scan, const Job& job) {
  if (!connected_) return NotConnected();
  JobProgress progress(job, JobProgress::Kind::kScan);
  ProgressBinding binding(*device_, progress);
  // A false return is a failure whatever scan.cancelled says; the scan's own flag tells of a
  // cancel only after a true one.
  if (!scan.Scan(*device_, scope, progress.window())) return Failure();
  if (scan.cancelled) return Cancelled();
  return {};
}

Status PlayerSession::ScanStop() const {
  Status stop = Failure();
  // The scan's own account: how many blocks went unanswered, up to which.
  stop.detail = stop.message;
  return stop;
}

Result PlayerSession::CopyRecovered(const RecoveryScan& scan, const RecoveredChain& chain,
                                    const std::string& path, const Job& job) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  FileProgress file;
  file.name = path;
  file.index = 1;
  file.count = 1;
  file.bytesTotal = chain.bytes;
  JobProgress progress(job, JobProgress::Kind::kFile, file, device.GetBlockSize());
  ProgressBinding binding(device, progress);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    Status refused = Status::Of(StatusKind::kPcTargetUnwritable, 0, "cannot write " + path);
    refused.path = path;
    return refused;
  }
  const int copied = RecoverChain(device, scan, chain, out, progress.window());
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
  // The close also comes before the remove below, since Windows may not delete an open file.
  const bool closed = std::fclose(out) == 0;
  Result result;
  if (progress.stopped()) {
    result = Cancelled();
  } else if (!copied) {
    result = Failure();
  } else if (!closed) {
    result = Status::Of(StatusKind::kPcTargetUnwritable, 0, "cannot write " + path);
    result.path = path;
  }
  // Anything but success removes the file, so no partial copy stays behind; a file that stood at
  // path before was already emptied by the open.
  if (!result.done()) std::remove(path.c_str());
  progress.End(OutcomeOf(result));
  return result;
}

Result PlayerSession::Map(MemoryMap& map) {
  if (!connected_) return NotConnected();
  if (map.Read(*device_)) return {};
  Result result = Failure();
  // Code 0 means the record stored no error (KindOfCode takes it for a timeout), so no text is
  // passed on.
  if (result.code == 0) result.message.clear();
  return result;
}

// Emptying lastCheck_ matters to UploadRefusal, which would otherwise hold the old directory's
// findings against the next upload.
Result PlayerSession::FormatOnly(const Job& job) {
  if (!connected_) return NotConnected();
  JobProgress progress(job, JobProgress::Kind::kFormat);
  ProgressBinding binding(*device_, progress);
  const int formatted = device_->Initialize(progress.window());
  if (progress.stopped()) return Cancelled();
  if (!formatted) return Failure();
  // The fresh directory is the player's now.
  lastCheck_->findings.clear();
  lastCheck_->total = 0;
  RememberHeld(false);
  return {};
}

Result PlayerSession::Format(const Job& job) {
  Result formatted = FormatOnly(job);
  if (!formatted) return formatted;
  return WriteDirectory();
}

}  // namespace mpman::player
