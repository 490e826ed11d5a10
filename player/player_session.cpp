// The session's life (open, directory, close) and its download; the other jobs are in the
// files beside this one.
#include "player/player_session.h"

#include <cstdio>
#include <cstring>

#include "device/entry_fault.h"
#include "device/errors.h"
#include "link/link_operations.h"
#include "player/job_progress.h"
#include "player/read_back.h"
#include "player/session_texts.h"
#include "transfer/file_transfer.h"

namespace mpman::player {

PlayerSession::PlayerSession(const SessionOptions& options)
    : PlayerSession(options.port, options.clock != nullptr ? *options.clock : SystemClock()) {
  options_ = options;
}

PlayerSession::PlayerSession(PortIo* port, Clock& clock)
    : owned_(std::make_unique<MPManDevice>()),
      device_(owned_.get()),
      port_(port),
      clock_(clock),
      lastCheck_(std::make_unique<CheckReport>()),
      held_(std::make_unique<DeviceDirectory>()),
      heldPicture_(std::make_unique<DirectoryPicture>()) {}

PlayerSession::PlayerSession(MPManDevice& record, PortIo* port, Clock& clock)
    : device_(&record),
      port_(port),
      clock_(clock),
      lastCheck_(std::make_unique<CheckReport>()),
      held_(std::make_unique<DeviceDirectory>()),
      heldPicture_(std::make_unique<DirectoryPicture>()) {}

PlayerSession::~PlayerSession() {
  Close();
}

void PlayerSession::Close() {
  if (!connected_) return;
  connected_ = false;
  device_->Release();
}

Status PlayerSession::Failure(RecordSide side) const {
  Status status = StatusOfRecord(*device_, side);
  // A failure the record did not store as one (a transfer told to stop stores none) is the
  // link's.
  if (status.ok()) status.kind = StatusKind::kLinkFault;
  return status;
}

Status PlayerSession::Cancelled() const {
  return Status::Cancelled(device_->GetErrorCode(), device_->GetErrorText());
}

Status PlayerSession::NotConnected() const {
  return Status::Of(StatusKind::kNotConnected, 0, text::kNotConnected);
}

Result PlayerSession::Connect(std::int32_t portBase) {
  MPManDevice& device = *device_;
  Close();
  device.Reset();
  device.Attach(port_, &clock_);
  // Connected from here on, so that a setup that claimed the port half way still releases it.
  connected_ = true;
  if (!device.Setup(portBase)) {
    Status status =
        Status::Of(StatusKind::kPortUnavailable, device.GetErrorCode(), text::kSetupFailed);
    // What the backend knows of its failure (a missing inpout32.dll) is the user's way out.
    if (port_ != nullptr && port_->OpenProblem() != nullptr) status.detail = port_->OpenProblem();
    return status;
  }
  device.SetGeometry(0);
  // A damaged row is the fault of that row: the others still list, download and change. The
  // plug-in's call, on its own record, reads as its dialogs always did.
  device.rowFaultsOnly = owned_ != nullptr ? 1 : 0;
  // Every job reads block 0 whole and verified next: the probe only needs the answer.
  if (!device.LinkResult(FindDeviceOnce(device.link))) {
    return Status::Of(StatusKind::kPlayerAbsent, device.GetErrorCode(), text::kNotFound);
  }
  return {};
}

Result PlayerSession::Open() {
  Result connected = Connect(options_.portBase);
  if (!connected || options_.read == SessionOptions::Read::kNothing) return connected;
  return ReadDirectory();
}

Result PlayerSession::Open(std::int32_t portBase) {
  Result connected = Connect(portBase);
  if (!connected) return connected;
  return ReadDirectory();
}

Result PlayerSession::ReadDirectory() {
  if (!connected_) return NotConnected();
  Status read = CheckIn(CheckScope::kDirectory, lastCheck_.get(), Job{});
  // A failed sector read stores a code and no text of its own.
  if (!read.ok() && read.message.empty()) {
    char message[64];
    std::snprintf(message, sizeof message, text::kRxDirectoryFailedFormat, read.code);
    read.message = message;
  }
  return read;
}

DirectoryView PlayerSession::Directory() const {
  const MPManDevice& device = *device_;
  DirectoryView view;
  constexpr std::int32_t kMegabyte = 1048576;
  const std::int32_t blockSize = device.GetBlockSize();
  // Signed 32-bit products and truncating quotients, shown unsigned, as the dialog shows them.
  view.availMb = static_cast<std::uint32_t>(device.totalBlocks * blockSize / kMegabyte);
  view.usedMb = static_cast<std::uint32_t>(device.usedBlocks * blockSize / kMegabyte);
  view.remainMb = static_cast<std::uint32_t>(device.freeBlocks * blockSize / kMegabyte);
  view.badBlocks = device.badBlocks;
  view.room = RoomOf(device);
  for (int i = 0; i < device.entryCount && i < kMaxEntries; ++i) {
    const DirEntry& stored = device.entries[i];
    Entry entry;
    entry.position = i;
    entry.name.assign(stored.name, strnlen(stored.name, kNameBytes));
    entry.size = stored.size;
    entry.mp3 = stored.isMp3 != 0;
    entry.blocks = stored.blockCount;
    entry.firstBlock = stored.firstBlock;
    entry.sound = stored.fault.kind == kEntrySound;
    if (!entry.sound) {
      char text[256];
      entry.fault = DescribeEntryFault(stored, i, text, sizeof text);
    }
    view.fileBytes += stored.size;
    view.entries.push_back(std::move(entry));
  }
  return view;
}

Room PlayerSession::RoomLeft() const {
  return RoomOf(*device_);
}

Result PlayerSession::DownloadInto(std::int32_t position, const char* folder, const Job& job) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  FileProgress file;
  if (position >= 0 && position < device.entryCount && position < kMaxEntries) {
    file.name.assign(device.entries[position].name,
                     strnlen(device.entries[position].name, kNameBytes));
    file.bytesTotal = device.entries[position].size;
  }
  JobProgress progress(job, JobProgress::Kind::kFile, file, device.GetBlockSize());
  ProgressBinding binding(device, progress);
  const int copied = RxFileAt(device, position, progress.window(), folder);
  // The plug-in's download returns 1 on a cancel; here a cancel is a result of its own.
  if (progress.stopped()) {
    return Cancelled();
  }
  return copied ? Result{} : Failure(RecordSide::kPcTarget);
}

Result PlayerSession::Download(std::int32_t position, const std::string& path, const Job& job) {
  if (!connected_) return NotConnected();
  MPManDevice& device = *device_;
  // The refusals come before the target is made, so that they leave path alone.
  if (position < 0 || position >= device.entryCount || position >= kMaxEntries) {
    Status refused =
        Status::Of(StatusKind::kInvalidPosition, err::kInvalidPosition, err::kInvalidPositionText);
    refused.entry = position;
    return refused;
  }
  const DirEntry& entry = device.entries[position];
  // The path is given whole: a stored name that no file may bear is the host's to map.
  if (entry.fault.kind != kEntrySound && entry.fault.kind != kFaultBadName) {
    char text[sizeof device.errorText];
    Status refused = Status::Of(StatusKind::kEntryDamaged, err::kCorrupt,
                                DescribeEntryFault(entry, position, text, sizeof text));
    refused.detail = refused.message;
    refused.entry = position;
    refused.name.assign(entry.name, strnlen(entry.name, kNameBytes));
    refused.block = entry.fault.block;
    return refused;
  }
  FileProgress file;
  file.name.assign(entry.name, strnlen(entry.name, kNameBytes));
  file.bytesTotal = entry.size;
  file.index = 1;
  file.count = 1;
  JobProgress progress(job, JobProgress::Kind::kFile, file, device.GetBlockSize());
  ProgressBinding binding(device, progress);
  const int copied = RxEntryToFile(device, position, path.c_str(), progress.window());
  Result result;
  if (progress.stopped()) {
    result = Cancelled();
  } else if (!copied) {
    result = Failure(RecordSide::kPcTarget);
    result.entry = position;
    result.name = file.name;
    result.path = path;
    // The reader's own description of the damage it found.
    if (result.kind == StatusKind::kEntryDamaged) result.detail = result.message;
  }
  // What a failed or cancelled copy wrote goes; a target that could not be opened was never
  // made.
  if (!result.done() && result.code != err::kOpenFailed) std::remove(path.c_str());
  progress.End(OutcomeOf(result));
  return result;
}

}  // namespace mpman::player
