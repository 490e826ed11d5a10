#include "cli/safe_download.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "cli/byte_figures.h"
#include "cli/row_list.h"
#include "cli/transfer_report.h"
#include "entry/process_state.h"
#include "entry/settings.h"
#include "transfer/path.h"
#include "ui/console/console_ui.h"
#include "ui/console/interrupt.h"
#include "ui/progress.h"
#include "ui/resource_ids.h"

namespace mpman::cli {
namespace {

constexpr int kContentsMode = 1;

bool ExistsIn(const std::string& name, const std::string& folder) {
  struct stat status {};
  return lstat((folder + "/" + name).c_str(), &status) == 0;
}

bool IsFolderIn(const std::string& name, const std::string& folder) {
  struct stat status {};
  return stat((folder + "/" + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder that receives the staged files, removed with what is left in it.
class StagingFolder {
 public:
  bool Make(const std::string& folder, std::string* error) {
    std::string pattern = folder + "/.mpman-get-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      *error = std::strerror(errno);
      return false;
    }
    path_ = pattern;
    return true;
  }
  ~StagingFolder() {
    if (path_.empty()) return;
    Empty();
    rmdir(path_.c_str());
  }
  StagingFolder() = default;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::string& path() const { return path_; }
  // Removes everything in it: what a failed or cancelled download left.
  void Empty() {
    for (const std::string& name : Names()) unlink((path_ + "/" + name).c_str());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* dir = opendir(path_.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }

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

int RunGet(Session& session) {
  const CliOptions& options = session.options();
  std::string folder = options.outputFolder;
  const bool fromSettings = folder.empty();
  if (fromSettings) folder = session.settings().Get(kFolderKey, "");
  const bool fromSetting = fromSettings && !folder.empty();
  std::string shown = folder.empty() ? std::string("the current folder") : folder;
  if (folder.empty()) folder = session.startFolder();
  if (folder[0] != '/') folder = session.startFolder() + "/" + folder;

  // The core joins folder and name with a backslash, as on Windows; here it writes from
  // inside the staging folder, under the bare names.
  StagingFolder staging;
  std::string error;
  if (!staging.Make(folder, &error) || chdir(staging.path().c_str()) != 0) {
    if (error.empty()) error = std::strerror(errno);
    session.Tell("cannot use the download folder " + shown +
                 (fromSetting ? " (RIOSPath in the settings; -o DIR chooses another)" : "") + ": " +
                 error);
    return kExitFailed;
  }
  session.settings().Override(kFolderKey, "");

  std::vector<RowOutcome> rows;
  bool chosen = false;
  bool stopped = false;
  session.ui().SetContentsScript([&](console::ContentsSession& dialog) {
    std::vector<int> positions;
    chosen = ChooseRows(session, dialog, &positions);
    if (!chosen) return;
    // The names this run has given out, copied or kept.
    std::vector<std::string> written;
    for (int position : positions) {
      const DirEntry& entry = directorySnapshot.entries[position];
      RowOutcome row;
      row.name.assign(entry.name, strnlen(entry.name, kNameBytes));
      row.bytes = entry.size;
      row.target = BaseName(row.name.c_str());
      rows.push_back(row);
    }
    std::vector<TransferReport::Item> items;
    for (const RowOutcome& row : rows) items.push_back({row.name, row.bytes});
    TransferReport report(items);
    session.ui().SetItems(report.Labels(), &report);
    for (std::size_t i = 0; i < rows.size() && !stopped; ++i) {
      RowOutcome& row = rows[i];
      row.target = FreeName(row.target, written);
      const bool existing = ExistsIn(row.target, folder);
      // A rename cannot put a file over a folder: no transfer for nothing.
      if (existing && IsFolderIn(row.target, folder)) {
        row.what = RowOutcome::kFailed;
        session.Tell("cannot copy " + row.name + " to " + shown + ": a folder named " + row.target +
                     " is in the way");
        continue;
      }
      if (existing && options.noClobber) {
        row.what = RowOutcome::kKept;
        written.push_back(row.target);
        continue;
      }
      session.SetFailureNote("; " + row.target + " was not written" +
                             (existing ? ", the file of that name is as it was" : ""));
      // A second Ctrl-C quits at once; the partial file goes with it.
      console::SetQuitCleanup(staging.path() + "/" + BaseName(row.name.c_str()), staging.path());
      const std::size_t messages = session.ui().messages().size();
      dialog.Select({positions[i]});
      dialog.Command(ids::kDownload);
      session.SetFailureNote("");
      std::vector<std::string> staged = staging.Names();
      if (session.ui().messages().size() != messages || cancelRequested != 0 ||
          staged.size() != 1) {
        row.what = RowOutcome::kFailed;
        row.reason = cancelRequested != 0 ? "cancelled" : "failed";
        staging.Empty();
        stopped = true;
        break;
      }
      const std::string from = staging.path() + "/" + staged.front();
      const std::string to = folder + "/" + row.target;
      if (std::rename(from.c_str(), to.c_str()) != 0) {
        row.what = RowOutcome::kFailed;
        row.reason = std::strerror(errno);
        session.Tell("cannot put " + row.target + " in place: " + row.reason);
        staging.Empty();
        stopped = true;
        break;
      }
      row.what = RowOutcome::kCopied;
      written.push_back(row.target);
      session.ui().FinishItem();
    }
    console::SetQuitCleanup("", "");
    session.ui().SetItems({}, nullptr);
  });
  const int status = session.ExitStatus(session.Feed(kContentsMode, nullptr));
  // Back out of the staging folder before it goes; nothing else depends on the folder.
  if (chdir(session.startFolder().c_str()) != 0) chdir("/");
  if (!chosen) return kExitFailed;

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
  if (cancelRequested != 0) session.Tell("cancelled; no partial file was left behind");
  // One row that failed has been told; for several, the summary names each.
  if (!missed.empty() && rows.size() == 1) return kExitFailed;
  std::string summary =
      "copied " + CountOf(static_cast<std::int64_t>(copied.size()), "file", "files");
  if (!copied.empty())
    summary += ", " + BytesFigure(bytes) + ", to " + shown + ": " + Joined(copied);
  if (!kept.empty()) summary += "; kept the existing " + Joined(kept) + " (--no-clobber)";
  if (!missed.empty()) summary += "; not copied: " + Joined(missed);
  if (missed.empty()) {
    session.Summary(summary);
  } else {
    session.Tell(summary);
  }
  return status == kExitOk && missed.empty() ? kExitOk : kExitFailed;
}

}  // namespace mpman::cli
