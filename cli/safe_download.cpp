#include "cli/safe_download.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "cli/console_job.h"
#include "cli/player_listing.h"
#include "cli/row_list.h"
#include "cli/transfer_report.h"
#include "host/byte_figures.h"
#include "host/contents_output.h"
#include "player/entry_faults.h"
#include "player/stored_directory.h"
#include "player/stored_names.h"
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

// The mark that tells a staging file of mpman's from any other file of that name: an extended
// attribute that names the file's own device and inode, so that neither a row stored under a
// staging name (downloaded earlier, the mark taken off before the rename) nor a copy of a
// staging file (another inode) bears it. On a file system without extended attributes no
// staging file is marked, and what a killed get left there stays for the user to delete.
constexpr char kStagingMark[] = "user.mpman.get-staging";

std::string MarkFor(const struct stat& status) {
  return fmt::format("mpman get {}:{}", static_cast<unsigned long long>(status.st_dev),
                     static_cast<unsigned long long>(status.st_ino));
}

bool HoldsMark(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  const std::string expected = MarkFor(status);
  char value[64];
  const ssize_t length = fgetxattr(descriptor, kStagingMark, value, sizeof value);
  return length == static_cast<ssize_t>(expected.size()) &&
         std::memcmp(value, expected.data(), expected.size()) == 0;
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
    // Made exclusively (O_EXCL): the name is this run's alone.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
      *error = std::strerror(errno);
      return false;
    }
    // mkstemp makes the file for its owner alone; a copy gets what any new file would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    struct stat status {};
    if (fstat(descriptor, &status) == 0) {
      const std::string mark = MarkFor(status);
      fsetxattr(descriptor, kStagingMark, mark.data(), mark.size(), 0);
    }
    // Locked while in use, so that a later get tells it from what a killed one left.
    flock(descriptor, LOCK_EX | LOCK_NB);
    descriptor_ = descriptor;
    path_ = pattern;
    return true;
  }
  // Gives the file its name, its mark taken off first; false with error.
  bool MoveTo(const std::string& target, std::string* error) {
    if (fremovexattr(descriptor_, kStagingMark) != 0 && errno != ENODATA && errno != ENOTSUP) {
      *error = std::string("cannot take the staging mark off its copy: ") + std::strerror(errno);
      return false;
    }
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
      *error = std::strerror(errno);
      return false;
    }
    path_.clear();
    Close();
    return true;
  }
  void Remove() {
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
    Close();
  }
  const std::string& path() const { return path_; }

 private:
  void Close() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }
  std::string path_;
  int descriptor_ = -1;
};

// What a get that was killed (SIGKILL, a power cut) left in the folder: copies under their
// temporary names that carry the staging mark and that no running get holds. Removed, and
// named; a file of such a name without the mark is someone's own and stays.
std::vector<std::string> RemoveLeftovers(const std::string& folder) {
  std::vector<std::string> removed;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return removed;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(".mpman-get-", 0) != 0) continue;
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    struct stat named {};
    // The name must still lead to the file that was looked at when it goes.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && HoldsMark(fd) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
        named.st_dev == status.st_dev && named.st_ino == status.st_ino &&
        unlink(path.c_str()) == 0) {
      removed.push_back(name);
    }
    close(fd);
  }
  closedir(dir);
  return removed;
}

struct RowOutcome {
  int row = 0;         // as ls numbers it
  std::string name;    // on the player
  std::string target;  // in the folder
  std::int64_t bytes = 0;
  enum { kCopied, kKept, kFailed, kRefused, kNotStarted } what = kNotStarted;
  std::string reason;
};

// Names as the terminal shows them (control characters written out), joined.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ", ";
    text += host::EscapeControls(name);
  }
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
  if (fromSettings) folder.path = session.settings().Get(host::kFolderKey, "");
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
// stops here (a failure, told, or a cancel, in *cancelled); true when it goes on: the row
// copied, or refused (told) for damage of its own that the read found, as a block whose own
// record places it elsewhere, which says nothing of the rows after it.
bool CopyRow(Session& session, const DownloadFolder& folder, int position, StagingFile& staging,
             RowOutcome& row, bool* cancelled) {
  if (!IsFileName(row.target)) {
    row.what = RowOutcome::kFailed;
    player::Status refused = player::Status::Of(player::StatusKind::kNameRefused, 0, {});
    refused.name = row.name;
    refused.detail = "invalid file name '" + row.name + "' for write";
    session.TellFailure(refused, host::Task::kDownload);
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
    // A cancel is no failure of the core's download; the summary says it.
    if (!copied.cancelled()) session.TellFailure(copied, host::Task::kDownload);
    session.SetFailureNote("");
    if (copied.kind == player::StatusKind::kEntryDamaged) {
      row.what = RowOutcome::kRefused;
      row.reason = copied.detail;
      return true;
    }
    return false;
  }
  session.SetFailureNote("");
  job.Close();
  // Looked at again just before: the row's copy took its time.
  const std::string held = session.guard().Held(folder.path + "/" + row.target);
  if (!held.empty()) error = row.target + " is " + held;
  if (!held.empty() || !staging.MoveTo(folder.path + "/" + row.target, &error)) {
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
      case RowOutcome::kRefused:
        missed.push_back(fmt::format("{} (row {}, damaged)", row.name, row.row));
        break;
      case RowOutcome::kFailed:
      case RowOutcome::kNotStarted:
        missed.push_back(row.name);
        break;
    }
  }
  if (cancelled) session.Tell("cancelled; no partial file was left behind");
  // The core's reason ends in "delete it", which for two rows that share a block is said of
  // both, the sound one too: the copy from the blocks' own records comes first.
  const bool refused = std::any_of(rows.begin(), rows.end(), [](const RowOutcome& row) {
    return row.what == RowOutcome::kRefused;
  });
  const std::string recoverFirst =
      "damaged files come back with mpman recover --all -o DIR, from their blocks' own "
      "records: run it before deleting a damaged row (mpman check tells what is wrong)";
  // One row that failed has been told; for several, the summary names each.
  if (!missed.empty() && rows.size() == 1) {
    if (refused) session.Tell(recoverFirst);
    return host::kExitFailed;
  }
  std::string summary =
      "copied " + host::CountOf(static_cast<std::int64_t>(copied.size()), "file", "files");
  if (!copied.empty())
    summary += ", " + host::BytesFigure(bytes) + ", to " + folder.shown + ": " + Joined(copied);
  if (!kept.empty()) summary += "; kept the existing " + Joined(kept) + " (--no-clobber)";
  if (!missed.empty()) summary += "; not copied: " + Joined(missed);
  if (missed.empty()) {
    session.Summary(summary);
  } else {
    session.Tell(summary);
    if (refused) session.Tell(recoverFirst);
  }
  return session.ExitStatus(1) == host::kExitOk && missed.empty() ? host::kExitOk
                                                                  : host::kExitFailed;
}

}  // namespace

namespace {

// get -o -: the one row's bytes on stdout, as cat gives a file. The copy is read whole into a
// folder of mpman's own under TMPDIR first, so that a read that fails half-way sends nothing
// (a row refused for damage included) and a pipe gets a whole file or none.
int CopyToStdout(Session& session) {
  host::ContentsListing listing;
  if (!ReadPlayer(session, &listing)) return host::kExitFailed;
  std::vector<int> positions;
  if (!ChooseRows(session, NamesOf(listing), &positions)) return host::kExitFailed;
  if (positions.size() != 1) {
    session.Tell(
        fmt::format("get -o - writes one file to stdout, and {} rows were chosen; give "
                    "one row",
                    positions.size()));
    return host::kExitFailed;
  }
  const int position = positions.front();
  const host::ListedEntry& entry = listing.entries[static_cast<std::size_t>(position)];
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/mpman-get-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    session.Tell("cannot make a temporary folder for the copy: " +
                 std::string(std::strerror(errno)));
    return host::kExitFailed;
  }
  const std::string path = folder + "/copy";
  console::SetQuitCleanup(path, folder);
  player::Result copied;
  {
    std::vector<TransferReport::Item> items = {{entry.name, entry.size}};
    TransferReport report(items);
    session.ui().SetItems(report.Labels(), &report);
    ConsoleJob job(session);
    job.Begin(entry.name);
    copied = session.player().Download(position, path, job.job());
    job.Close();
    if (copied) session.ui().FinishItem();
    session.ui().SetItems({}, nullptr);
  }
  session.ClosePlayer();
  bool sent = false;
  bool pipeClosed = false;
  std::string problem;
  // A reader that stops early (| head) would end mpman by SIGPIPE with its copy left in
  // TMPDIR: the write fails instead, and the copy goes.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &before);
  if (copied) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
      problem = std::strerror(errno);
    } else {
      char buffer[65536];
      std::size_t got;
      sent = true;
      while (sent && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        sent = std::fwrite(buffer, 1, got, stdout) == got;
      }
      sent = sent && std::ferror(in) == 0 && std::fflush(stdout) == 0;
      if (!sent) {
        pipeClosed = errno == EPIPE;
        problem = std::strerror(errno);
      }
      std::fclose(in);
    }
  }
  std::remove(path.c_str());
  rmdir(folder.c_str());
  console::SetQuitCleanup("", "");
  sigaction(SIGPIPE, &before, nullptr);
  // The reader has what it wanted: nothing to tell, and the status cat has then.
  if (pipeClosed) return host::kExitPipeClosed;
  if (!copied) {
    if (copied.cancelled()) {
      session.Tell("cancelled; nothing was written to stdout");
    } else {
      session.TellFailure(copied, host::Task::kDownload);
    }
    return host::kExitFailed;
  }
  if (!sent) {
    session.Tell("cannot write " + host::EscapeControls(entry.name) + " to stdout: " + problem);
    return host::kExitFailed;
  }
  session.Summary(fmt::format("copied row {}, {}, {}, to stdout", position + 1,
                              host::EscapeControls(entry.name), host::BytesFigure(entry.size)));
  return session.ExitStatus(1);
}

}  // namespace

int RunGet(Session& session) {
  if (session.options().outputFolder == "-") return CopyToStdout(session);
  const DownloadFolder folder = ChooseFolder(session);
  // The folder is tried before the player is, so that nothing is moved for nothing.
  struct stat status;
  const bool found = stat(folder.path.c_str(), &status) == 0;
  if (!found && errno == ENOENT) {
    if (session.options().makeFolder) {
      std::error_code made;
      std::filesystem::create_directories(folder.path, made);
      if (made) {
        session.Tell("cannot make the folder " + folder.shown + ": " + made.message());
        return host::kExitFailed;
      }
    } else if (!folder.fromSetting) {
      session.Tell("there is no folder " + folder.shown + "; mpman get -o " + folder.shown +
                   " --mkdir makes it");
      return host::kExitFailed;
    }
  } else if (found && !folder.fromSetting && !S_ISDIR(status.st_mode)) {
    session.Tell(folder.shown + " is a file, not a folder; -o takes the folder to write to");
    return host::kExitFailed;
  }
  StagingFile staging;
  std::string error;
  if (!staging.Make(folder.path, &error)) {
    session.Tell("cannot use the download folder " + folder.shown +
                 (folder.fromSetting ? " (RIOSPath in the settings; -o DIR chooses another)" : "") +
                 ": " + error);
    return host::kExitFailed;
  }
  staging.Remove();

  host::ContentsListing listing;
  if (!ReadPlayer(session, &listing)) return host::kExitFailed;
  std::vector<int> positions;
  if (!ChooseRows(session, NamesOf(listing), &positions)) {
    return host::kExitFailed;
  }
  for (const std::string& name : RemoveLeftovers(folder.path)) {
    session.Tell("removed " + name + " from " + folder.shown +
                 ": the partial copy of a get that was stopped by force");
  }
  // Each row's PC name from the whole directory, so that a row gets the same one whichever
  // rows are asked for: a stored name that is no file name here is mapped (LocalFileName),
  // and a name an earlier row bears too gets -2, -3.
  std::vector<std::string> local;
  for (const host::ListedEntry& entry : listing.entries) {
    char name[player::kNameBytes + 16];
    player::LocalFileName(entry.name.c_str(), NAME_MAX, name, sizeof name);
    local.push_back(name);
  }
  const std::vector<std::string> targets = DownloadNames(local);
  std::vector<RowOutcome> rows;
  for (int position : positions) {
    const host::ListedEntry& entry = listing.entries[static_cast<std::size_t>(position)];
    RowOutcome row;
    row.row = position + 1;
    row.name = entry.name;
    row.bytes = entry.size;
    row.target = targets[static_cast<std::size_t>(position)];
    rows.push_back(row);
  }
  std::vector<TransferReport::Item> items;
  for (const RowOutcome& row : rows) items.push_back({row.name, row.bytes});
  TransferReport report(items);
  session.ui().SetItems(report.Labels(), &report);

  bool cancelled = false;
  const player::DirectoryTable& record = session.player().StoredDirectory();
  {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      RowOutcome& row = rows[i];
      // A damaged row is named with its reason and passed; the sound ones after it still
      // come. A name that no file may bear is no damage: it is mapped.
      const player::StoredEntry& stored = record.entries[positions[i]];
      if (stored.fault.kind != player::kEntrySound && stored.fault.kind != player::kFaultBadName) {
        char text[256];
        row.what = RowOutcome::kRefused;
        row.reason = player::DescribeEntryFault(stored, positions[i], text, sizeof text);
        session.Tell(fmt::format("row {}, {}, is not copied: {}", row.row,
                                 host::EscapeControls(row.name), row.reason));
        continue;
      }
      const bool existing = ExistsIn(row.target, folder.path);
      // A rename cannot put a file over a folder: no transfer for nothing.
      if (existing && IsFolderIn(row.target, folder.path)) {
        row.what = RowOutcome::kFailed;
        session.Tell("cannot copy " + row.name + " to " + folder.shown + ": a folder named " +
                     row.target + " is in the way");
        continue;
      }
      // The open image, the settings or the trace under a row's name: the copy would
      // destroy it.
      if (const std::string held = session.guard().Held(folder.path + "/" + row.target);
          !held.empty()) {
        row.what = RowOutcome::kFailed;
        session.Tell(fmt::format(
            "row {}, {}, is not copied: {} in {} is {}; copy it into another folder with -o DIR, "
            "or give the row another name with mpman mv {} NAME",
            row.row, host::EscapeControls(row.name), host::EscapeControls(row.target), folder.shown,
            held, row.row));
        continue;
      }
      if (existing && session.options().noClobber) {
        row.what = RowOutcome::kKept;
        continue;
      }
      if (!CopyRow(session, folder, positions[i], staging, row, &cancelled)) break;
      if (row.what == RowOutcome::kCopied && row.target != row.name) {
        session.Summary(fmt::format("row {}, {}, was copied as {}", row.row,
                                    host::EscapeControls(row.name),
                                    host::EscapeControls(row.target)));
      }
    }
  }
  session.ui().SetItems({}, nullptr);
  session.ClosePlayer();
  return TellOutcome(session, folder, rows, cancelled);
}

}  // namespace mpman::cli
