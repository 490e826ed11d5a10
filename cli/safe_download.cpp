#include "cli/safe_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "cli/byte_figures.h"
#include "cli/console_job.h"
#include "cli/player_listing.h"
#include "cli/row_list.h"
#include "cli/transfer_report.h"
#include "entry/settings.h"
#include "transfer/path.h"
#include "ui/console/interrupt.h"

namespace mpman::cli {
namespace {

bool ExistsIn(const std::string& name, const std::string& folder) {
  struct stat status {};
  return lstat((folder + "/" + name).c_str(), &status) == 0;
}

bool IsFolderIn(const std::string& name, const std::string& folder) {
  struct stat status {};
  return stat((folder + "/" + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A file of its own in the download folder that one row is copied into, given its name only
// once it is complete; removed again when it was not.
class StagingFile {
 public:
  StagingFile() = default;
  ~StagingFile() { Remove(); }
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  bool Make(const std::string& folder, std::string* error) {
    Remove();
    std::string pattern = folder + "/.mpman-get-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
      *error = std::strerror(errno);
      return false;
    }
    // mkstemp makes the file for its owner alone; a copy gets what any new file would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
    path_ = pattern;
    return true;
  }
  // Gives the file its name; false with error.
  bool MoveTo(const std::string& target, std::string* error) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
      *error = std::strerror(errno);
      return false;
    }
    path_.clear();
    return true;
  }
  void Remove() {
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct RowOutcome {
  std::string name;    // on the player
  std::string target;  // in the folder
  std::int64_t bytes = 0;
  enum { kCopied, kKept, kFailed, kNotStarted } what = kNotStarted;
  std::string reason;
};

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::string FreeName(const std::string& name, const std::vector<std::string>& taken) {
  auto isTaken = [&](const std::string& candidate) {
    return std::find(taken.begin(), taken.end(), candidate) != taken.end();
  };
  if (!isTaken(name)) return name;
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  for (int n = 2;; ++n) {
    std::string candidate = name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
    if (!isTaken(candidate)) return candidate;
  }
}

std::vector<std::string> DownloadNames(const std::vector<std::string>& stored) {
  std::vector<std::string> names;
  for (const std::string& name : stored) names.push_back(FreeName(name, names));
  return names;
}

namespace {

// Where get copies to: -o DIR, else "RIOSPath", else the current folder; shown is how the
// messages name it, fromSetting whether it came from the settings.
struct DownloadFolder {
  std::string path;
  std::string shown;
  bool fromSetting = false;
};

DownloadFolder ChooseFolder(Session& session) {
  DownloadFolder folder;
  folder.path = session.options().outputFolder;
  const bool fromSettings = folder.path.empty();
  if (fromSettings) folder.path = session.settings().Get(kFolderKey, "");
  folder.fromSetting = fromSettings && !folder.path.empty();
  folder.shown = folder.path.empty() ? std::string("the current folder") : folder.path;
  if (folder.path.empty()) folder.path = session.startFolder();
  if (folder.path[0] != '/') folder.path = session.startFolder() + "/" + folder.path;
  return folder;
}

// Names that would make the target the folder itself or its parent.
bool IsFileName(const std::string& name) {
  return !name.empty() && name != "." && name != "..";
}

// Copies the row at position into staging, under a progress window of its own as the
// dialog's Download shows it, and gives it its target name in folder. False when the run
// stops here (a failure, told, or a cancel, in *cancelled).
bool CopyRow(Session& session, const DownloadFolder& folder, int position, StagingFile& staging,
             RowOutcome& row, bool* cancelled) {
  if (!IsFileName(row.target)) {
    row.what = RowOutcome::kFailed;
    session.TellCoreFailure(std::string("rx file failed, invalid file name '") + row.name +
                            "' for write\n");
    return false;
  }
  std::string error;
  if (!staging.Make(folder.path, &error)) {
    row.what = RowOutcome::kFailed;
    session.Tell("cannot copy " + row.name + " to " + folder.shown + ": " + error);
    return false;
  }
  const bool existing = ExistsIn(row.target, folder.path);
  session.SetFailureNote("; " + row.target + " was not written" +
                         (existing ? ", the file of that name is as it was" : ""));
  // A second Ctrl-C quits at once; the partial file goes with it.
  console::SetQuitCleanup(staging.path(), "");
  ConsoleJob job(session);
  job.Begin(row.name);
  const player::Result copied = session.player().Download(position, staging.path(), job.job());
  console::SetQuitCleanup("", "");
  if (!copied) {
    row.what = RowOutcome::kFailed;
    row.reason = copied.cancelled() ? "cancelled" : "failed";
    *cancelled = copied.cancelled();
    staging.Remove();
    job.Close();
    // The Parts' download tells no failure for a cancel; the summary says it.
    if (!copied.cancelled()) session.TellCoreFailure("rx file failed, " + copied.message + "\n");
    session.SetFailureNote("");
    return false;
  }
  session.SetFailureNote("");
  job.Close();
  if (!staging.MoveTo(folder.path + "/" + row.target, &error)) {
    row.what = RowOutcome::kFailed;
    row.reason = error;
    session.Tell("cannot put " + row.target + " in place: " + error);
    staging.Remove();
    return false;
  }
  row.what = RowOutcome::kCopied;
  session.ui().FinishItem();
  return true;
}

// The last line of get: what was copied, kept and missed. The exit status.
int TellOutcome(Session& session, const DownloadFolder& folder, const std::vector<RowOutcome>& rows,
                bool cancelled) {
  std::vector<std::string> copied, kept, missed;
  std::int64_t bytes = 0;
  for (const RowOutcome& row : rows) {
    switch (row.what) {
      case RowOutcome::kCopied:
        copied.push_back(row.target);
        bytes += row.bytes;
        break;
      case RowOutcome::kKept:
        kept.push_back(row.target);
        break;
      case RowOutcome::kFailed:
      case RowOutcome::kNotStarted:
        missed.push_back(row.name);
        break;
    }
  }
  if (cancelled) session.Tell("cancelled; no partial file was left behind");
  // One row that failed has been told; for several, the summary names each.
  if (!missed.empty() && rows.size() == 1) return kExitFailed;
  std::string summary =
      "copied " + CountOf(static_cast<std::int64_t>(copied.size()), "file", "files");
  if (!copied.empty())
    summary += ", " + BytesFigure(bytes) + ", to " + folder.shown + ": " + Joined(copied);
  if (!kept.empty()) summary += "; kept the existing " + Joined(kept) + " (--no-clobber)";
  if (!missed.empty()) summary += "; not copied: " + Joined(missed);
  if (missed.empty()) {
    session.Summary(summary);
  } else {
    session.Tell(summary);
  }
  return session.ExitStatus(1) == kExitOk && missed.empty() ? kExitOk : kExitFailed;
}

}  // namespace

int RunGet(Session& session) {
  const DownloadFolder folder = ChooseFolder(session);
  // The folder is tried before the player is, so that nothing is moved for nothing.
  StagingFile staging;
  std::string error;
  if (!staging.Make(folder.path, &error)) {
    session.Tell("cannot use the download folder " + folder.shown +
                 (folder.fromSetting ? " (RIOSPath in the settings; -o DIR chooses another)" : "") +
                 ": " + error);
    return kExitFailed;
  }
  staging.Remove();

  ContentsListing listing;
  if (!ReadPlayer(session, &listing)) return kExitFailed;
  std::vector<int> positions;
  if (!ChooseRows(session, static_cast<int>(listing.entries.size()), &positions)) {
    return kExitFailed;
  }
  std::vector<RowOutcome> rows;
  for (int position : positions) {
    const ListedEntry& entry = listing.entries[static_cast<std::size_t>(position)];
    RowOutcome row;
    row.name = entry.name;
    row.bytes = entry.size;
    row.target = BaseName(row.name.c_str());
    rows.push_back(row);
  }
  std::vector<TransferReport::Item> items;
  for (const RowOutcome& row : rows) items.push_back({row.name, row.bytes});
  TransferReport report(items);
  session.ui().SetItems(report.Labels(), &report);

  bool cancelled = false;
  {
    // The names this run has given out, copied or kept.
    std::vector<std::string> written;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      RowOutcome& row = rows[i];
      row.target = FreeName(row.target, written);
      const bool existing = ExistsIn(row.target, folder.path);
      // A rename cannot put a file over a folder: no transfer for nothing.
      if (existing && IsFolderIn(row.target, folder.path)) {
        row.what = RowOutcome::kFailed;
        session.Tell("cannot copy " + row.name + " to " + folder.shown + ": a folder named " +
                     row.target + " is in the way");
        continue;
      }
      if (existing && session.options().noClobber) {
        row.what = RowOutcome::kKept;
        written.push_back(row.target);
        continue;
      }
      if (!CopyRow(session, folder, positions[i], staging, row, &cancelled)) break;
      written.push_back(row.target);
    }
  }
  session.ui().SetItems({}, nullptr);
  session.ClosePlayer();
  return TellOutcome(session, folder, rows, cancelled);
}

}  // namespace mpman::cli
