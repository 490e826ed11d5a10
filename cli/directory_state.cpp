/*
 * Decides what the player holds after a directory write failed, by comparing pictures of the
 * directory: one from before the job, one the job intended and one read back. AfterFailedWrite
 * drives this through ReadBackState and, if neither picture fits, writes the remembered directory
 * back. The session's own directory is replaced along the way, so the two pictures to compare with
 * must be made before the read-back starts.
 */
#include "cli/directory_state.h"

#include "cli/failure_text.h"
#include "device/errors.h"

namespace mpman::cli {
namespace {

// Same entries, none less sound than wanted, and the same findings where they count.
bool Matches(const DirectoryPicture& now, const DirectoryPicture& want) {
  // Entries are compared by position, so a changed order counts as a difference: rows A, B do not
  // match B, A.
  if (now.entries.size() != want.entries.size()) return false;
  for (std::size_t i = 0; i < now.entries.size(); ++i) {
    const EntryKey& a = now.entries[i];
    const EntryKey& b = want.entries[i];
    // The new names over a torn list are no new directory.
    if (a.name != b.name || a.size != b.size || a.mp3 != b.mp3 || (b.sound && !a.sound)) {
      return false;
    }
  }
  // Findings are compared only if the wanted picture was made with a check; the read-back has them
  // in any case.
  return !want.checked || now.findings == want.findings;
}

// What to run on a directory that is neither the old one nor the new one.
std::string NeitherAdvice() {
  return ": mpman check tells what is wrong, mpman check --repair mends it, mpman recover --all "
         "copies the files without it";
}

}  // namespace

DirectoryPicture PictureOf(const player::DirectoryView& directory) {
  DirectoryPicture picture;
  for (const player::Entry& entry : directory.entries) {
    picture.entries.push_back({entry.name, entry.size, entry.mp3, entry.sound});
  }
  return picture;
}

DirectoryPicture PictureOf(const player::DirectoryView& directory,
                           const player::CheckReport& report) {
  DirectoryPicture picture = PictureOf(directory);
  picture.checked = true;
  for (const player::CheckFinding& finding : report.findings)
    picture.findings.push_back(finding.text);
  // The report may hold fewer texts than it counted. The total joins the list so that two
  // directories with the same listed texts still differ: 20 texts out of 25 findings add "... 25".
  if (report.total > static_cast<std::int32_t>(report.findings.size())) {
    picture.findings.push_back("... " + std::to_string(report.total));
  }
  return picture;
}

// Call this before ReadBackState: after that, the session's directory is the one read from the
// player, not the one the job meant to write.
DirectoryPicture Intended(const player::PlayerSession& player) {
  return PictureOf(player.Directory());
}

WriteState ReadBackState(player::PlayerSession& player, const DirectoryPicture& before,
                         const DirectoryPicture& intended) {
  player::CheckReport report;
  const player::Result read = player.Check(&report);
  // A directory that reads as corrupt has answered: it is neither.
  if (!read) return read.code == err::kCorrupt ? WriteState::kNeither : WriteState::kUnknown;
  const DirectoryPicture now = PictureOf(player.Directory(), report);
  // The new directory is tried first, so a job whose old and new pictures both fit the read-back
  // counts as done.
  if (Matches(now, intended)) return WriteState::kNew;
  if (Matches(now, before)) return WriteState::kOld;
  return WriteState::kNeither;
}

DirectoryBefore RememberDirectory(const player::PlayerSession& player) {
  // The directory is copied into an object of its own, so the job's later changes to the record do
  // not reach it.
  return {PictureOf(player.Directory()),
          std::make_shared<const DeviceDirectory>(player.record().GetDirectory())};
}

DirectoryBefore RememberDirectory(const player::PlayerSession& player,
                                  const player::CheckReport& report) {
  DirectoryBefore before = RememberDirectory(player);
  before.picture = PictureOf(player.Directory(), report);
  return before;
}

// The reason must already be in ExplainReason's words: the test for a silent player compares it
// with that function's output, and a raw device text would not match.
FailedWrite AfterFailedWrite(player::PlayerSession& player, const DirectoryBefore& before,
                             const DirectoryPicture& intended, const std::string& reason) {
  FailedWrite told;
  told.state = ReadBackState(player, before.picture, intended);
  if (told.state == WriteState::kNew) {
    told.line = "note: writing the player's directory reported a failure (" + reason +
                "), but reading it back shows the new directory in place: the job is done";
    return told;
  }
  // A block the player never confirmed, then no answer to the read-back: it went silent.
  const bool silent =
      told.state == WriteState::kUnknown && reason == ExplainReason(err::kTxRetriesText);
  if (silent) {
    told.line =
        "cannot write the player's directory: the player stopped answering and did not answer "
        "when its directory was read back: once it does, mpman check tells what it holds";
    return told;
  }
  told.line = "cannot write the player's directory: " + reason;
  // kNeither gets no state words yet, because writing the old directory back may still settle it.
  if (told.state != WriteState::kNeither) {
    told.line += StateWords(told.state);
    return told;
  }
  told.line += "; reading it back showed neither the old directory nor the new one";
  // Only the DeviceDirectory part of the record is assigned; the rest stays as it is. This has to
  // come before WriteDirectory, since the read-back has left another directory in the session.
  static_cast<DeviceDirectory&>(player.record()) = *before.directory;
  const player::Result restored = player.WriteDirectory();
  if (restored) {
    // A successful write-back is taken as proof of the old directory; it is not read back again.
    told.state = WriteState::kOld;
    told.line += ", so the old one was written back: nothing was changed";
    return told;
  }
  // The failed write-back may have changed the player once more, so the first answer no longer
  // holds and the state is found anew.
  told.state = ReadBackState(player, before.picture, intended);
  const std::string again = ExplainReason(restored.message);
  told.line += ", and writing the old one back failed too" +
               (again == reason ? std::string() : " (" + again + ")");
  // What the second read-back found, without telling the first one's words again.
  switch (told.state) {
    case WriteState::kNew:
      told.line += ", yet the player holds the new directory now: the job is done";
      break;
    case WriteState::kOld:
      told.line += ", yet the player holds the old directory now: nothing was changed";
      break;
    case WriteState::kNeither:
      told.line += NeitherAdvice();
      break;
    case WriteState::kUnknown:
      told.line += StateWords(told.state);
      break;
  }
  return told;
}

std::string StateWords(WriteState state) {
  switch (state) {
    case WriteState::kNew:
      return "; but reading it back shows the new directory in place: the job is done";
    case WriteState::kOld:
      return "; reading it back shows the old directory: nothing was changed";
    case WriteState::kNeither:
      return "; reading it back shows neither the old directory nor the new one" + NeitherAdvice();
    case WriteState::kUnknown:
      break;
  }
  return "; the player did not answer when its directory was read back: once it does, mpman "
         "check tells what it holds";
}

}  // namespace mpman::cli
