// The session's directory write, and the read-back that tells after a failure which
// directory the player holds.
#include "player/read_back.h"

#include "device/directory_check.h"
#include "device/errors.h"

namespace mpman::player {

DirectoryPicture PictureOf(const DirectoryView& directory) {
  DirectoryPicture picture;
  for (const Entry& entry : directory.entries) {
    picture.entries.push_back({entry.name, entry.size, entry.mp3, entry.sound});
  }
  return picture;
}

DirectoryPicture PictureOf(const DirectoryView& directory, const CheckReport& report) {
  DirectoryPicture picture = PictureOf(directory);
  picture.checked = true;
  for (const CheckFinding& finding : report.findings) {
    // Found only by reading the data blocks' and the info blocks' own records, which a
    // read-back does not: foreign-record, info-record, and a marker-type of the tag alone.
    const Finding& f = finding.finding;
    if (f.kind == kFindingForeignRecord || f.kind == kFindingInfoRecord) continue;
    if (f.kind == kFindingMarkerType && f.count == 0) continue;
    picture.findings.push_back(finding.text);
  }
  if (report.total > static_cast<std::int32_t>(report.findings.size())) {
    picture.findings.push_back("... " + std::to_string(report.total));
  }
  return picture;
}

bool Matches(const DirectoryPicture& now, const DirectoryPicture& want) {
  if (now.entries.size() != want.entries.size()) return false;
  for (std::size_t i = 0; i < now.entries.size(); ++i) {
    const DirectoryPicture::Key& a = now.entries[i];
    const DirectoryPicture::Key& b = want.entries[i];
    // The new names over a torn list are no new directory.
    if (a.name != b.name || a.size != b.size || a.mp3 != b.mp3 || (b.sound && !a.sound)) {
      return false;
    }
  }
  return !want.checked || !now.checked || now.findings == want.findings;
}

void PlayerSession::RememberHeld(bool checked) {
  *held_ = device_->GetDirectory();
  *heldPicture_ = checked ? PictureOf(Directory(), *lastCheck_) : PictureOf(Directory());
}

ReadBack PlayerSession::ReadBackState(const DirectoryPicture& intended, Status* read) {
  const DirectoryPicture before = *heldPicture_;
  CheckReport report;
  *read = CheckIn(CheckScope::kDirectory, &report, Job{});
  // A directory that reads as corrupt has answered: it is neither.
  if (!read->ok()) return read->code == err::kCorrupt ? ReadBack::kNeither : ReadBack::kNoAnswer;
  const DirectoryPicture now = PictureOf(Directory(), report);
  if (Matches(now, intended)) return ReadBack::kNew;
  if (Matches(now, before)) return ReadBack::kOld;
  return ReadBack::kNeither;
}

Status PlayerSession::WriteAndReadBack(bool mends) {
  MPManDevice& device = *device_;
  if (device.TxDirectory()) {
    RememberHeld(false);
    return {};
  }
  const Status failed = Failure();
  Status status = Status::Of(StatusKind::kDirectoryWriteFailed, failed.code, failed.message);
  status.cause = failed.kind;
  // What the job meant to write, kept for a player that does not answer the read-back.
  DirectoryPicture intended = PictureOf(Directory());
  // A job on a sound directory, or a repair, meant to leave a sound one: a read-back with a
  // finding (a map byte stored wrong: a used block no file holds) is not its directory.
  if (mends || lastCheck_->sound()) {
    intended.checked = true;
    for (DirectoryPicture::Key& entry : intended.entries) entry.sound = true;
  }
  auto meant = std::make_unique<DeviceDirectory>(device.GetDirectory());
  const std::unique_ptr<DeviceDirectory> before = std::make_unique<DeviceDirectory>(*held_);
  const DirectoryPicture beforePicture = *heldPicture_;
  Status read;
  status.readBack = ReadBackState(intended, &read);
  if (status.readBack == ReadBack::kNeither) {
    // The player has just answered a whole read (or one that found it corrupt): the old
    // directory goes back once.
    static_cast<DeviceDirectory&>(device) = *before;
    if (device.TxDirectory()) {
      *heldPicture_ = beforePicture;
      *held_ = *before;
      status.readBack = ReadBack::kOld;
      status.restored = true;
      return status;
    }
    status.restoreFailed = true;
    status.restoreCause = Failure().kind;
    *held_ = *before;
    *heldPicture_ = beforePicture;
    status.readBack = ReadBackState(intended, &read);
  }
  if (status.readBack == ReadBack::kNoAnswer) {
    static_cast<DeviceDirectory&>(device) = *meant;
    *held_ = *before;
    *heldPicture_ = beforePicture;
  }
  return status;
}

Result PlayerSession::WriteDirectory() {
  if (!connected_) return NotConnected();
  return WriteAndReadBack();
}

}  // namespace mpman::player
