#include "cli/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/console_job.h"
#include "cli/file_change.h"
#include "cli/player_listing.h"
#include "cli/row_list.h"
#include "cli/safe_download.h"
#include "cli/transfer_report.h"
#include "host/byte_figures.h"
#include "host/contents_output.h"
#include "host/name_rule.h"
#include "host/status_words.h"
#include "link/backends/ieee1284_port.h"
#include "ui/console/interrupt.h"

namespace mpman::cli {
namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool AskYesNo(const std::string& question) {
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

std::string Hex(unsigned long value) {
  return fmt::format("0x{:X}", value);
}

}  // namespace

namespace {

constexpr std::int64_t kMegabyte = 1048576;

// The terminal's progress of an upload: each file's memory figures and label in the progress
// window as the plug-in shows them, and a stamp of the PC file when its blocks begin and end,
// so that a file that changed while it was sent is told.
class PutProgress final : public player::ProgressSink {
 public:
  // labels: the files as the user named them (paths, or - for stdin's copy at its path).
  PutProgress(ConsoleJob& job, const player::Room& room, const std::vector<std::string>& paths,
              const std::vector<std::string>& labels, const std::vector<std::int64_t>& sizes)
      : job_(job), room_(room), paths_(paths), labels_(labels), sizes_(sizes) {}

  void FileBegins(const player::FileProgress& file) override {
    const std::size_t i = static_cast<std::size_t>(file.index - 1);
    const std::int64_t available = std::int64_t{room_.totalBlocks} * room_.blockSize;
    std::int64_t used = std::int64_t{room_.usedBlocks} * room_.blockSize;
    for (std::size_t k = 0; k < i; ++k) used += sizes_[k];
    job_.ShowFigures(available / kMegabyte, used / kMegabyte, (available - used) / kMegabyte,
                     room_.entryCount + static_cast<std::int64_t>(i));
    job_.Begin(labels_[i]);
    current_ = i;
    sent_ = StampOf(paths_[i]);
    job_.sink().FileBegins(file);
  }
  void FileMoves(const player::FileProgress& file) override { job_.sink().FileMoves(file); }
  void FileEnds(const player::FileProgress& file, player::Outcome outcome) override {
    now_ = StampOf(paths_[current_]);
    job_.sink().FileEnds(file, outcome);
    if (outcome != player::Outcome::kDone) return;
    // The core's copy has the size the file had when the core opened it.
    const FileChange change = ChangeOf(sent_, now_, file.bytesTotal);
    if (change != FileChange::kNone) {
      changes.emplace_back(
          change, StoredChangeWords(change, labels_[current_], room_.entryCount + file.index,
                                    file.bytesTotal, now_));
    }
  }
  bool KeepGoing() override { return job_.sink().KeepGoing(); }

  // Whether the file at path, the one under way, shrank while it was sent.
  bool Shrank(const std::string& path) const {
    return path == paths_[current_] && ChangeOf(sent_, now_, sent_.size) == FileChange::kShrank;
  }
  std::string ShrankLine() const { return ShrankWords(labels_[current_], sent_.size, now_); }

  std::vector<std::pair<FileChange, std::string>> changes;

 private:
  ConsoleJob& job_;
  const player::Room room_;
  const std::vector<std::string>& paths_;
  const std::vector<std::string>& labels_;
  const std::vector<std::int64_t>& sizes_;
  std::size_t current_ = 0;
  FileStamp sent_;
  FileStamp now_;
};

// The upload of the files that passed the pre-flight through the session's Upload, each
// under the progress window with the memory figures it shows, then its one directory write.
// 1 when it was all stored; a failure is told after the window has gone (a failed directory
// write with what reading the player back found). A file that changed while it was sent is
// stored as the core read it; the line that tells it goes to *changes.
int StoreFiles(Session& session, const std::vector<player::UploadItem>& items,
               const std::vector<std::string>& labels, const std::vector<std::int64_t>& sizes,
               std::vector<std::pair<FileChange, std::string>>* changes) {
  player::PlayerSession& player = session.player();
  ConsoleJob job(session);
  std::vector<std::string> paths;
  for (const player::UploadItem& item : items) paths.push_back(item.path);
  PutProgress progress(job, player.RoomLeft(), paths, labels, sizes);
  const player::Status stored = player.Upload(items, player::Job{&progress, nullptr});
  *changes = progress.changes;
  if (stored) return 1;
  job.Close();
  if (stored.IsDirectoryWriteFailed()) {
    // A job done after all ends its last file's progress before the note.
    if (stored.JobDone()) session.ui().FinishItem();
    session.Tell(host::WriteFailureLine(stored));
    if (!stored.JobDone()) session.MarkFailed();
    return stored.JobDone() ? 1 : 0;
  }
  if (!stored.cancelled() && progress.Shrank(stored.path)) {
    session.MarkFailed();
    session.Tell(progress.ShrankLine());
  } else {
    session.TellFailure(stored, host::Task::kUpload, stored.cancelled());
  }
  return 0;
}

// A job's directory write: a failure, which the session read back, is told. True when the
// job is done.
bool Told(Session& session, const player::Status& written) {
  if (written) return true;
  session.Tell(host::WriteFailureLine(written));
  if (!written.JobDone()) session.MarkFailed();
  return written.JobDone();
}

// What helps a list that does not fit: deleting files only where there are files whose
// deletion would make it fit; fewer files at a time where not even an empty player takes
// them. Empty when the list's trouble is no lack of room.
std::string RoomAdvice(const host::ContentsListing& player, const player::UploadCheck& preflight) {
  const std::string rm = "; mpman rm ROW deletes files to make room (see mpman ls)";
  const auto soundFiles = static_cast<std::int64_t>(preflight.measured.size());
  switch (preflight.fit.kind) {
    case host::FitVerdict::kTooManyEntries:
      if (soundFiles > 64)
        return "; the player holds 64 files at most: store 64 or fewer at a time";
      return rm;
    case host::FitVerdict::kNoRoom: {
      std::int64_t held = 0;
      for (const host::ListedEntry& entry : player.entries) held += entry.blocks;
      if (player.entries.empty() ||
          preflight.fit.neededBlocks > std::int64_t{player.room.allocatableBlocks} + held) {
        return "; they are more than the whole player holds: store fewer at a time";
      }
      return rm;
    }
    default:
      return "";
  }
}

}  // namespace

namespace {

// put -: what comes on stdin, kept in a folder of mpman's own under TMPDIR for the upload
// (its size must be known before the first block); gone with the object.
class StdinCopy {
 public:
  ~StdinCopy() {
    if (!path_.empty()) std::remove(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    console::SetQuitCleanup("", "");
  }
  // False with problem.
  bool Take(std::string* problem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/mpman-put-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
      *problem = std::string("cannot make a temporary folder for stdin: ") + std::strerror(errno);
      return false;
    }
    folder_ = folder;
    path_ = folder + "/stdin";
    console::SetQuitCleanup(path_, folder_);
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    if (out == nullptr) {
      *problem = std::string("cannot keep stdin: ") + std::strerror(errno);
      return false;
    }
    char buffer[65536];
    std::size_t got;
    bool written = true;
    while (written && (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
      written = std::fwrite(buffer, 1, got, out) == got;
    }
    const bool read = std::ferror(stdin) == 0;
    written = std::fclose(out) == 0 && written;
    if (!read || !written) {
      *problem =
          std::string(read ? "cannot keep stdin: " : "cannot read stdin: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// The size of a regular file, -1 for anything else.
std::int64_t RegularSize(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

}  // namespace

int RunPut(Session& session) {
  const CliOptions& options = session.options();
  // The files as the user named them, and what goes to the player: each file's path and the
  // name it is stored under (its own, or --name); - is stdin's copy.
  StdinCopy stdinCopy;
  std::vector<std::string> labels;
  std::vector<player::UploadItem> uploads;
  for (const std::string& file : options.files) {
    std::string path = file;
    if (file == "-") {
      std::string problem;
      if (!stdinCopy.Take(&problem)) {
        session.Tell(problem + "; nothing was stored");
        return host::kExitFailed;
      }
      path = stdinCopy.path();
    }
    labels.push_back(file);
    // Stored under the file's own name: ':' and '\\' are characters of it here.
    uploads.push_back({path, options.putName.empty() ? host::StoredNameOf(file) : options.putName});
  }
  // Everything that can be known before the first block is checked first: a list that
  // cannot be stored whole is refused whole.
  host::ContentsListing player;
  player::CheckReport check;
  if (!ReadPlayer(session, &player, &check)) return host::kExitFailed;
  // A file the player has already, by name and size, is left out, as rsync's
  // --ignore-existing leaves it.
  if (options.skipExisting) {
    std::vector<std::string> keptLabels;
    std::vector<player::UploadItem> kept;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
      const std::int64_t size = RegularSize(uploads[i].path);
      const auto on = std::find_if(player.entries.begin(), player.entries.end(),
                                   [&](const host::ListedEntry& entry) {
                                     return entry.name == uploads[i].name && entry.size == size;
                                   });
      if (on == player.entries.end()) {
        kept.push_back(uploads[i]);
        keptLabels.push_back(labels[i]);
        continue;
      }
      session.Summary(fmt::format("skipped {}: row {} is {}, of the same size",
                                  host::EscapeControls(labels[i]), on->position,
                                  host::EscapeControls(on->name)));
    }
    if (kept.empty()) {
      session.ClosePlayer();
      session.Summary("nothing to store: the player has every file already (--skip-existing)");
      return session.ExitStatus(1);
    }
    uploads = kept;
    labels = keptLabels;
  }
  // The directory write would free what no readable list holds; refused before the files.
  const player::Status refused = session.player().UploadRefusal();
  if (!refused.ok()) {
    session.Tell(host::UploadRefusalLine(refused));
    return host::kExitFailed;
  }
  // The session's pre-flight; the path's length is mpman's own limit. A problem names the
  // file as the user did.
  const player::UploadCheck preflight = session.player().CheckUpload(uploads);
  std::vector<player::UploadItem> named = uploads;
  for (std::size_t i = 0; i < named.size(); ++i) named[i].path = labels[i];
  const std::vector<std::string> problems = host::UploadProblemLines(named, preflight, player.room);
  if (!problems.empty()) {
    // One line for each problem; the last says that nothing happened, and what would help.
    const std::string advice = RoomAdvice(player, preflight);
    for (std::size_t i = 0; i < problems.size(); ++i) {
      const bool last = i + 1 == problems.size();
      session.Tell(problems[i] + (last ? "; nothing was stored" + advice : ""));
    }
    return host::kExitFailed;
  }
  // Two files of one name are allowed, and common; the user should know before, not after.
  std::vector<std::string> names;
  for (const host::ListedEntry& entry : player.entries) names.push_back(entry.name);
  for (const player::UploadItem& upload : uploads) names.push_back(upload.name);
  const std::vector<std::string> targets = DownloadNames(names);
  for (std::size_t row = player.entries.size(); row < names.size(); ++row) {
    if (targets[row] == names[row]) continue;
    const std::size_t first = std::find(names.begin(), names.end(), names[row]) - names.begin();
    session.Summary(fmt::format(
        "warning: row {} will be another file named {} (as row {}); mpman get copies it as {}",
        row + 1, host::EscapeControls(names[row]), first + 1, host::EscapeControls(targets[row])));
  }
  const std::string verdict = host::FitSummary(player.room, preflight.fit, uploads.size());
  if (options.dryRun) {
    fmt::print("{} fit: {}; nothing was changed (--dry-run)\n",
               uploads.size() == 1 ? "the file would" : "they would", verdict);
    return host::kExitOk;
  }

  std::vector<TransferReport::Item> items;
  for (std::size_t i = 0; i < uploads.size(); ++i) items.push_back({labels[i], preflight.sizes[i]});
  TransferReport report(items);
  session.ui().SetItems(report.Labels(), &report);
  std::vector<std::pair<FileChange, std::string>> changes;
  const int stored = StoreFiles(session, uploads, labels, preflight.sizes, &changes);
  session.ClosePlayer();
  int status = session.ExitStatus(stored);
  if (status == host::kExitOk) session.ui().FinishItem();
  session.ui().SetItems({}, nullptr);
  if (status == host::kExitOk) {
    session.Summary("stored " + Count(uploads.size(), "file", "files") + ", " +
                    host::BytesFigure(preflight.fit.bytes) +
                    "; room left for one more file of up to " +
                    host::BytesFigure(host::StorableBytes(preflight.fit.after)));
    // Told after the summary, so that the last words are what is not right.
    for (const auto& [change, words] : changes) {
      session.Tell(words);
      if (CopyDiffers(change)) status = host::kExitFailed;
    }
  }
  return status;
}

int RunLs(Session& session) {
  host::ContentsListing listing;
  if (!ReadPlayer(session, &listing)) return host::kExitFailed;
  session.ClosePlayer();
  if (session.failed()) return host::kExitFailed;
  const CliOptions& options = session.options();
  std::string text =
      options.json ? host::ListingJson(listing) : host::ListingText(listing, options.longList);
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0 || !written) {
    session.Tell(std::string("cannot write the listing: ") + std::strerror(errno));
    return host::kExitFailed;
  }
  // The rows alone on stdout; what mpman makes of them on stderr, as its other notes.
  if (!options.json) {
    session.Summary(host::RoomLine(listing));
    if (!listing.sound) session.Tell(std::string("warning: ") + host::kUnsoundLine);
  }
  return host::kExitOk;
}

int RunRm(Session& session) {
  // Every file at once is asked about as init asks, and refused where nobody can answer; a
  // dry run changes nothing and asks nothing.
  const bool dryRun = session.options().dryRun;
  const bool ask = session.options().allRows && !session.options().yes && !dryRun;
  if (ask && isatty(STDIN_FILENO) != 1) {
    session.Tell(
        "rm --all deletes every file on the player, and there is no terminal to ask on; "
        "give --yes to go ahead");
    return host::kExitFailed;
  }
  host::ContentsListing listing;
  player::CheckReport check;
  if (!ReadPlayer(session, &listing, &check)) return host::kExitFailed;
  std::vector<int> positions;
  if (!ChooseRows(session, NamesOf(listing), &positions)) {
    return host::kExitFailed;
  }
  if (dryRun) {
    std::string list;
    for (int position : positions) {
      list += fmt::format("{}{} {}", list.empty() ? "" : ", ", position + 1,
                          host::EscapeControls(listing.entries[position].name));
    }
    fmt::print("would delete {}{}; nothing was changed (--dry-run)\n",
               Count(positions.size(), "file", "files"), positions.empty() ? "" : ": " + list);
    return host::kExitOk;
  }
  if (ask && !positions.empty()) {
    std::int64_t bytes = 0;
    for (int position : positions) bytes += listing.entries[position].size;
    if (!AskYesNo("Delete every file on the player? " +
                  host::CountOf(static_cast<std::int64_t>(positions.size()), "file", "files") +
                  ", " + host::BytesFigure(bytes) + ".")) {
      session.Tell("nothing done");
      return host::kExitFailed;
    }
  }
  std::vector<std::string> names;
  for (int position : positions) names.push_back(listing.entries[position].name);
  const player::Status deleted =
      session.player().Delete(std::vector<std::int32_t>(positions.begin(), positions.end()));
  if (!deleted && !deleted.IsDirectoryWriteFailed()) {
    // Nothing is written: the player keeps every file.
    session.TellFailure(deleted, host::Task::kDelete);
    return host::kExitFailed;
  }
  const bool done = Told(session, deleted);
  // A write on a directory that was not sound says whether it is now.
  std::string note;
  if (done && !check.sound()) {
    player::CheckReport after;
    if (session.player().Check(&after)) note = host::StillUnsoundNote(after);
  }
  session.ClosePlayer();
  if (session.ExitStatus(done ? 1 : 0) != host::kExitOk) return host::kExitFailed;
  std::string list;
  for (const std::string& name : names)
    list += (list.empty() ? "" : ", ") + host::EscapeControls(name);
  session.Summary("deleted " + Count(names.size(), "file", "files") + " from the player" +
                  (names.empty() ? "" : ": " + list));
  if (!note.empty()) session.Tell(note);
  return host::kExitOk;
}

int RunInit(Session& session) {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  if (!session.options().yes && !terminal) {
    session.Tell(
        "init erases every file on the player, and there is no terminal to ask on; "
        "give --yes to go ahead");
    return host::kExitFailed;
  }
  // What will be erased, for the question and the summary.
  host::ContentsListing player;
  if (!ReadPlayer(session, &player)) return host::kExitFailed;
  std::int64_t bytes = 0;
  for (const host::ListedEntry& entry : player.entries) bytes += entry.size;
  const std::string what =
      player.entries.empty()
          ? std::string("no files")
          : host::CountOf(static_cast<std::int64_t>(player.entries.size()), "file", "files") +
                ", " + host::BytesFigure(bytes);
  if (!session.options().yes) {
    if (!AskYesNo("Initialize the player? This erases every file on it: " + what + ".")) {
      session.Tell("nothing done");
      return host::kExitFailed;
    }
  }
  session.ui().SetDefaultLabel("formatting");
  // The player formats itself once told to; a cancel only ends mpman's wait for it.
  console::SetCancelNotice(
      "\nmpman: the player formats itself to the end whatever mpman does; cancelling only stops "
      "the wait; press Ctrl-C again to quit at once\n");
  int formatted = 0;
  {
    // Only from here on is Ctrl-C the Cancel button; at the question it ends mpman as it ends
    // any program.
    ConsoleJob job(session);
    const player::Result result = session.player().Format(job.job());
    if (!result && !result.IsDirectoryWriteFailed()) {
      // Told over the still open window, as the plug-in shows it.
      session.TellFailure(result, host::Task::kFormat, result.cancelled());
    } else {
      job.Close();
      if (!result) session.TellFailure(result, host::Task::kFormatWrite);
      formatted = result ? 1 : 0;
    }
  }
  session.ClosePlayer();
  int status = session.ExitStatus(formatted);
  if (status == host::kExitOk) {
    session.Summary("the player is initialized: erased " + what + "; its memory is empty");
  }
  return status;
}

std::string PortsReport(const std::vector<backends::ParallelPortInfo>& ports) {
  // Where no kernel driver lists a port, libieee1284 offers the standard addresses whether
  // or not a port is there: they are no ports found.
  bool anyListed = false;
  for (const backends::ParallelPortInfo& port : ports) anyListed = anyListed || !port.guessed;
  if (!anyListed) {
    return "No parallel ports found. On Linux the parport_pc and ppdev modules list them "
           "(sudo modprobe parport_pc ppdev);\nwithout them only root can try a port, by "
           "direct register access at a standard base (--port 0x378, 0x278 or 0x3BC).\nUSB "
           "printer adapters (/dev/usb/lp*) cannot drive the player.\n";
  }
  std::string report;
  for (const backends::ParallelPortInfo& port : ports) {
    if (port.guessed) continue;
    std::string bidirectional = !port.bidirectionalKnown ? "unknown"
                                : port.bidirectional
                                    ? "yes"
                                    : std::string("no (") + backends::kBidirectionalAdvice + ")";
    std::string access = port.accessProblem.empty() ? "yes" : "no (" + port.accessProblem + ")";
    std::string node = port.node.empty() ? "-" : port.node;
    report += fmt::format(
        "{}\n  node: {}\n  base: {}\n  reads its data lines: {}\n  you may open it: {}\n",
        port.name, node, port.base != 0 ? Hex(port.base) : "-", bidirectional, access);
  }
  return report;
}

std::string PortsJson(const std::vector<backends::ParallelPortInfo>& ports) {
  std::string out = "[";
  bool first = true;
  for (const backends::ParallelPortInfo& port : ports) {
    if (port.guessed) continue;
    out += first ? "\n" : ",\n";
    first = false;
    out += fmt::format(
        "  {{\"name\": {}, \"node\": {}, \"base\": {}, \"bidirectional\": {}, "
        "\"access_problem\": {}}}",
        host::JsonString(port.name), port.node.empty() ? "null" : host::JsonString(port.node),
        port.base != 0 ? std::to_string(port.base) : "null",
        !port.bidirectionalKnown ? "null"
        : port.bidirectional     ? "true"
                                 : "false",
        port.accessProblem.empty() ? "null" : host::JsonString(port.accessProblem));
  }
  out += first ? "]\n" : "\n]\n";
  return out;
}

int RunPorts(Session& session) {
  std::vector<backends::ParallelPortInfo> ports;
  std::string error;
  if (!backends::ListParallelPorts(&ports, &error)) {
    session.Tell(error);
    return host::kExitFailed;
  }
  fmt::print("{}", session.options().json ? PortsJson(ports) : PortsReport(ports));
  return host::kExitOk;
}

}  // namespace mpman::cli
