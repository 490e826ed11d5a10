/*
 * Carries out the page's jobs on a player session and words their results. A job that needs the
 * player opens a port and session through Open, or through OpenRows or OpenShown when it names
 * rows, and gives both back when its Opened goes out of scope. Keep turns the directory into the
 * JSON in listing_ and marks the session to be handed on, closed, to lastRead_ for later
 * pre-flights. Directory writes pass through Written, which settles what a failed write left
 * behind. A recovery scan stays in scan_ and found_ between listing and copying, until a job that
 * writes drops it. Jobs are expected one at a time; mutex_ covers what other threads read
 * meanwhile.
 */
#include "web/serve_session_player.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "host/byte_figures.h"
#include "host/map_svg.h"
#include "host/recover_output.h"
#include "host/status_words.h"
#include "host/utf8_sequence.h"
#include "player/memory_map.h"
#include "player/player_session.h"
#include "player/recovery.h"

namespace mpman::web {
namespace {

using player::Outcome;
using player::PlayerSession;
using player::Result;

// A name from the player as UTF-8: valid sequences kept, any other byte taken as Latin-1
// (names on the player come from Windows PCs).
std::string Utf8(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // A length of 0 means that no valid sequence starts at i. Just that one byte is then converted
    // and the search resumes at the next, so the loop moves forward either way.
    std::size_t length = host::Utf8Length(text, i);
    if (length > 0) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A Latin-1 byte from 0x80 up becomes two UTF-8 bytes: 0xE9 (é) gives 0xC0 | 3 = 0xC3, then
      // 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// The session's progress and cancel for a job of the page: each block's progress goes to the
// page, and a cancel from the page reaches the token the session reads before each block.
class Bridge final : public player::ProgressSink {
 public:
  // feedback may be null. The callbacks then report nothing and see no cancel, and only the
  // current file's name is remembered.
  explicit Bridge(ServeFeedback* feedback) : feedback_(feedback) {}
  // The job points to this bridge and to its token, so the bridge has to outlive the session call
  // it is given to.
  player::Job job() { return player::Job{this, &cancel_}; }
  const std::string& item() const { return item_; }

  void FileBegins(const player::FileProgress& file) override {
    // Set before the null test, so that a failed upload can name the file it had reached. The name
    // stays unconverted, because Failure converts the finished line.
    item_ = file.name;
    if (feedback_ == nullptr) return;
    // The session counts files from 1 and the feedback from 0, hence the minus one.
    feedback_->File(file.index - 1, file.count, Utf8(file.name), file.bytesTotal);
    Poll();
  }
  void FileMoves(const player::FileProgress& file) override {
    if (feedback_ == nullptr) return;
    // An empty file would divide by zero; it reports no fraction, but a cancel is still looked
    // for.
    if (file.bytesTotal > 0) {
      feedback_->Fraction(static_cast<double>(file.bytesDone) /
                          static_cast<double>(file.bytesTotal));
    }
    Poll();
  }
  void FormatMoves(int percentDone, std::int32_t) override {
    if (feedback_ == nullptr) return;
    feedback_->Fraction(percentDone / 100.0);
    Poll();
  }
  void ScanMoves(std::int32_t done, std::int32_t total) override {
    if (feedback_ == nullptr) return;
    if (total > 0) feedback_->Fraction(static_cast<double>(done) / total);
    Poll();
  }

 private:
  // Callers have tested feedback_ for null already. Nothing here resets the token once it is
  // cancelled, which is why each job makes a Bridge of its own.
  void Poll() {
    if (feedback_->Cancelled()) cancel_.Cancel();
  }
  ServeFeedback* feedback_;
  player::CancelToken cancel_;
  std::string item_;
};

// Opens the port anew for each job that needs the player, so it is free between jobs. Rows are
// counted from 1 as on the page and session positions from 0, hence the row - 1 in the methods
// below.
class SessionPlayer final : public ServePlayer {
 public:
  SessionPlayer(PortOpener open, int base, Clock& clock, std::string portName)
      : open_(std::move(open)), base_(base), clock_(clock), portName_(std::move(portName)) {}

  ServeResult Directory() override {
    Opened player;
    ServeResult opened = Open(player, kReads, true);
    if (!opened.done()) return opened;
    // Open has already read the directory and stored it for the page, so only the message is left
    // to build.
    return ServeResult::Done("read the directory: " + Summary(player.session->Directory()));
  }

  nlohmann::json Listing() override {
    // The listing is copied under the lock, so the caller's copy stays whole when a job replaces
    // it. It is null until a first directory has been kept.
    std::lock_guard<std::mutex> lock(mutex_);
    return listing_;
  }

  // Answered from the directory the last job read, without a word to the player: the page's
  // upload then costs what mpman put of the same files costs, and the upload's own directory
  // read checks the files again, on what the player holds by then. Before any read, the
  // player is read for it.
  ServeResult CheckUpload(const std::vector<ServeUpload>& files, bool* fits,
                          std::vector<std::string>* words) override {
    {
      // Held through the whole pre-flight, since a job that ends meanwhile would replace lastRead_
      // underneath it. The inner block releases it before Open, whose Keep takes the same mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      if (lastRead_) {
        Preflight(*lastRead_, files, fits, words);
        return ServeResult::Done({});
      }
    }
    Opened player;
    player::CheckReport report;
    // Passing report makes Open run the consistency check in place of a plain read; the findings
    // themselves are not used here.
    ServeResult opened = Open(player, kReads, true, &report);
    if (!opened.done()) return opened;
    Preflight(*player.session, files, fits, words);
    return ServeResult::Done({});
  }

  ServeResult Upload(const std::vector<ServeUpload>& files, ServeFeedback& feedback) override {
    Opened player;
    player::CheckReport report;
    ServeResult opened = Open(player, kWrites, true, &report);
    if (!opened.done()) return opened;
    // Asked before anything is sent, so a refusal ends the job with the player's files and the
    // kept scan untouched.
    const player::Status refused = player.session->UploadRefusal();
    if (!refused.ok()) return ServeResult::Failed(Utf8(host::UploadRefusalLine(refused)));
    // Dropped before the write, so the scan is gone even if the upload fails halfway: the new
    // files may by then lie in blocks it listed as recoverable.
    ForgetScan();
    Bridge bridge(&feedback);
    std::int64_t bytes = 0;
    // Used only for the sizes that make up the total in the closing message. Whether the files fit
    // is left to Upload, whose result is what counts.
    player::UploadCheck check = player.session->CheckUpload(Items(files));
    for (std::int64_t size : check.sizes) bytes += size;
    Result result = player.session->Upload(Items(files), bridge.job());
    std::string note;
    // Called before the cancel is looked at, because Written also stores the directory for the
    // page, which a cancelled upload needs as well.
    if (!Written(player, result, &note)) {
      if (result.cancelled())
        return ServeResult::Cancelled("the upload was cancelled; nothing was stored");
      return Failure(result, host::Task::kUpload, bridge.item());
    }
    return ServeResult::Done(
        note + "stored " + host::CountOf(static_cast<std::int64_t>(files.size()), "file", "files") +
        ", " + host::BytesFigure(bytes) + "; room left for one more file of up to " +
        host::BytesFigure(player::StorableBytes(player.session->RoomLeft())));
  }

  ServeResult Download(const ServeRow& shown, const std::string& path, std::string* name,
                       ServeFeedback& feedback) override {
    Opened player;
    player::DirectoryView view;
    const int row = shown.row;
    // Without a name only the row's existence is checked. With one, the name and size have to
    // match too, so a page that is out of date does not get another file than it showed.
    ServeResult opened = shown.name.empty() ? OpenRows(player, kReads, {row}, &view)
                                            : OpenShown(player, kReads, {shown}, &view);
    if (!opened.done()) return opened;
    // Refers into view, this job's own copy of the directory, and so stays valid during the
    // download.
    const player::Entry& entry = view.entries[static_cast<std::size_t>(row - 1)];
    *name = Utf8(entry.name);
    Bridge bridge(&feedback);
    Result result = player.session->Download(row - 1, path, bridge.job());
    if (result.cancelled()) return ServeResult::Cancelled("the download was cancelled");
    if (!result.done()) return Failure(result, host::Task::kDownload, entry.name);
    return ServeResult::Done("copied " + *name + ", " + host::BytesFigure(entry.size));
  }

  ServeResult Delete(const std::vector<ServeRow>& rows) override {
    Opened player;
    player::DirectoryView view;
    // Repeats are folded so that no file is deleted or counted twice: rows 3, 5, 3 become
    // positions 2 and 4.
    const std::vector<int> distinct = Distinct(rows);
    ServeResult opened = OpenShown(player, kWrites, rows, &view);
    if (!opened.done()) return opened;
    ForgetScan();
    std::vector<std::int32_t> positions;
    std::vector<std::string> names;
    for (int row : distinct) {
      positions.push_back(row - 1);
      // Taken from the directory as read before the delete, since the message has to name files
      // that are gone afterwards.
      names.push_back(Utf8(view.entries[static_cast<std::size_t>(row - 1)].name));
    }
    Result result = player.session->Delete(positions);
    std::string note;
    // Delete is given no cancel token, so unlike Upload there is no cancelled case to tell apart.
    if (!Written(player, result, &note)) {
      return Failure(result, host::Task::kDelete, {});
    }
    return ServeResult::Done(
        note + "deleted " +
        host::CountOf(static_cast<std::int64_t>(names.size()), "file", "files") +
        " from the player: " + NameList(names));
  }

  ServeResult Reorder(const std::vector<ServeRow>& rows) override {
    Opened player;
    player::DirectoryView view;
    ServeResult opened = OpenShown(player, kWrites, rows, &view);
    if (!opened.done()) return opened;
    std::vector<int> distinct = Distinct(rows);
    ForgetScan();
    std::vector<std::int32_t> positions;
    // Only the rows the page named are passed, in its order; the other files are not listed.
    for (int row : distinct) positions.push_back(row - 1);
    Result result = player.session->Reorder(positions);
    std::string note;
    if (!Written(player, result, &note)) {
      return Failure(result, host::Task::kOpen, {});
    }
    std::vector<std::string> order;
    // Read from the session after the write, so the message shows the whole resulting order, with
    // rows numbered from 1.
    for (const player::Entry& entry : player.session->Directory().entries) {
      order.push_back(std::to_string(entry.position + 1) + " " + Utf8(entry.name));
    }
    return ServeResult::Done(note + "new order: " + NameList(order));
  }

  ServeResult Rename(const ServeRow& shown, const std::string& name) override {
    Opened player;
    player::DirectoryView view;
    const int row = shown.row;
    ServeResult opened = OpenShown(player, kWrites, {shown}, &view);
    if (!opened.done()) return opened;
    // The session judges the new name for this row before anything is written. A problem comes
    // back as a refusal, and the recovery scan is still kept.
    const std::string problem = player.session->RenameProblem(row - 1, name);
    if (!problem.empty()) return ServeResult::Refused(Utf8(problem) + "; nothing was changed");
    const std::string old = Utf8(view.entries[static_cast<std::size_t>(row - 1)].name);
    ForgetScan();
    Result result = player.session->Rename(row - 1, name);
    std::string note;
    if (!Written(player, result, &note)) {
      return Failure(result, host::Task::kOpen, {});
    }
    return ServeResult::Done(note + "renamed row " + std::to_string(row) + ", " + old + ", to " +
                             Utf8(name));
  }

  ServeResult Format(ServeFeedback& feedback) override {
    Opened player;
    // A directory that reads as corrupt is what initialization is for.
    ServeResult opened = Open(player, kWrites, false);
    if (!opened.done()) return opened;
    Result read = player.session->ReadDirectory();
    // Open was told not to read the directory, as it would have failed on a corrupt one. Any other
    // read error still ends the job here, before anything is erased.
    if (!read.done() && read.cause != player::StatusKind::kDirectoryCorrupt)
      return Failure(read, host::Task::kOpen, {});
    // Stays as it is for an empty directory and also for a corrupt one, which gives no count to
    // report.
    std::string what = "no files";
    if (read.done()) {
      const player::DirectoryView view = player.session->Directory();
      if (!view.entries.empty()) {
        what = host::CountOf(static_cast<std::int64_t>(view.entries.size()), "file", "files") +
               ", " + host::BytesFigure(view.fileBytes);
      }
    }
    ForgetScan();
    Bridge bridge(&feedback);
    // Formatting reports a percentage and no files, so one step is announced by hand for those
    // fractions to belong to.
    feedback.File(0, 1, "formatting", 0);
    Result result = player.session->Format(bridge.job());
    // Comes before the results are sorted out, so that the page's listing follows the session
    // after a cancel or a failure as well.
    Keep(player);
    if (result.cancelled()) {
      return ServeResult::Cancelled(
          "the wait for the format was stopped; the player formats itself to the end, and its "
          "directory was not written: initialize it again");
    }
    if (!result.done()) {
      // kFormatWrite is also what takes a failed directory write past the early return in Failure.
      // That return expects a message worded by Written, which a format does not go through.
      return Failure(
          result, result.IsDirectoryWriteFailed() ? host::Task::kFormatWrite : host::Task::kFormat,
          {});
    }
    return ServeResult::Done("the player is initialized: erased " + what + "; its memory is empty");
  }

  ServeResult Check(nlohmann::json* report, ServeFeedback& feedback) override {
    Opened player;
    // Opened without a directory read, so Keep is not called: a check leaves the page's listing
    // and the session kept for the pre-flight as they were.
    ServeResult opened = Open(player, kReads, false);
    if (!opened.done()) return opened;
    player::CheckReport found;
    Bridge bridge(&feedback);
    feedback.File(0, 1, "reading the files' blocks", 0);
    Result result = player.session->Check(&found, bridge.job());
    if (result.cancelled()) {
      return ServeResult::Cancelled(
          "the check was cancelled before it had read every file's blocks; nothing was written");
    }
    if (!result.done()) return Failure(result, host::Task::kOpen, {});
    nlohmann::json findings = nlohmann::json::array();
    for (const player::CheckFinding& finding : found.findings) {
      findings.push_back({{"kind", finding.kind}, {"text", Utf8(finding.text)}});
    }
    *report = {{"sound", found.sound()}, {"total", found.total}, {"findings", findings}};
    // A directory with inconsistencies is still a finished job. Only a check that could not be
    // carried out counts as a failure.
    return ServeResult::Done(
        found.sound() ? "the directory is sound"
                      : host::CountOf(found.total, "inconsistency", "inconsistencies") + " found");
  }

  // Gets no feedback to report to, so this job shows no progress and does not look for a cancel on
  // the way.
  ServeResult MapSvg(std::string* svg) override {
    Opened player;
    ServeResult opened = Open(player, kReads, true);
    if (!opened.done()) return opened;
    auto map = std::make_unique<player::MemoryMap>();
    Result result = player.session->Map(*map);
    if (!result.done()) return Failure(result, host::Task::kOpen, {});
    *svg = host::MapSvg(*map, player.session->StoredDirectory(),
                        player.session->Directory().room.blockSize);
    return ServeResult::Done("the memory map");
  }

  ServeResult Recoverable(nlohmann::json* files, ServeFeedback& feedback) override {
    Opened player;
    ServeResult opened = Open(player, kReads, true);
    if (!opened.done()) return opened;
    // Filled as a local and stored only at the end, so a cancelled or failed scan leaves the
    // earlier list usable.
    auto scan = std::make_unique<player::RecoveryScan>();
    Bridge bridge(&feedback);
    feedback.File(0, 1, "reading the free blocks", 0);
    Result result = player.session->Scan(player::ScanScope::kUnaccounted, *scan, bridge.job());
    if (result.cancelled()) return ServeResult::Cancelled("the scan was cancelled");
    if (!result.done()) return Failure(result, host::Task::kOpen, {});
    *files = nlohmann::json::array();
    std::vector<host::FoundFile> found = host::FoundFiles(*scan);
    for (const host::FoundFile& file : found) {
      // The number is what the page sends back to have the file copied. An incomplete file is
      // listed under its PartialName, the same name CopyRecovered gives the copy.
      files->push_back({{"number", file.number},
                        {"name", Utf8(file.complete ? file.name : host::PartialName(file.name))},
                        {"name_trusted", file.nameTrusted},
                        {"type", file.mp3 ? "mp3" : "ext"},
                        {"complete", file.complete},
                        {"bytes", file.bytes},
                        {"blocks", file.blocks}});
    }
    // Both members are replaced under one lock, because a file's number is used as an index into
    // each. The lock is declared after player and is therefore released before the destructor of
    // Opened takes the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    scan_ = std::move(scan);
    found_ = std::move(found);
    return ServeResult::Done(
        found_.empty() ? "no deleted file can be recovered"
                       : host::CountOf(static_cast<std::int64_t>(found_.size()), "file", "files") +
                             " can be recovered");
  }

  ServeResult CopyRecovered(int number, const std::string& path, std::string* name,
                            ServeFeedback& feedback) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!scan_) return ServeResult::Refused("list the recoverable files first (Recover)");
    // Numbers start at 1, so with three files listed 1 to 3 pass, and 0 and 4 are refused before
    // the port is opened.
    if (number < 1 || number > static_cast<int>(found_.size())) {
      return ServeResult::Refused(
          "there is no recoverable file " + std::to_string(number) + "; the list holds " +
          host::CountOf(static_cast<std::int64_t>(found_.size()), "file", "files"));
    }
    // Copied, because the lock is given up next: Open ends in Keep, which takes the same mutex.
    const host::FoundFile file = found_[static_cast<std::size_t>(number - 1)];
    lock.unlock();
    *name = Utf8(file.complete ? file.name : host::PartialName(file.name));
    Opened player;
    ServeResult opened = Open(player, kReads, true);
    if (!opened.done()) return opened;
    Bridge bridge(&feedback);
    // scan_ is read without the lock here. Only jobs replace or drop it, so it stands still as
    // long as no other job runs beside this one.
    Result result = player.session->CopyRecovered(
        *scan_, scan_->chains[static_cast<std::size_t>(number - 1)], path, bridge.job());
    if (result.cancelled()) return ServeResult::Cancelled("the copy was cancelled");
    if (!result.done()) return Failure(result, host::Task::kDownload, file.name);
    return ServeResult::Done("recovered " + *name + ", " + host::BytesFigure(file.bytes));
  }

 private:
  // Passed on to the port opener as a bool, true for kWrites.
  enum Access { kReads, kWrites };

  // What the upload of files would be told on the directory session holds: whether they fit,
  // and put's words for it (or one line per file that cannot be stored).
  static void Preflight(const PlayerSession& session, const std::vector<ServeUpload>& files,
                        bool* fits, std::vector<std::string>* words) {
    // The page asks before it sends the files: tell it now what the upload would be told.
    const player::Status refused = session.UploadRefusal();
    // A refusal that concerns the player as a whole comes before the files are looked at, and its
    // line is then the only one in words.
    if (!refused.ok()) {
      *fits = false;
      *words = {Utf8(host::UploadRefusalLine(refused))};
      return;
    }
    player::UploadCheck check = session.CheckUpload(Items(files));
    *fits = check.fits();
    // The session names the files by their paths here, in the server's folder; the page
    // knows them by their names.
    auto byName = [&files](std::string text) {
      for (const ServeUpload& file : files) {
        for (std::size_t at; (at = text.find(file.path)) != std::string::npos;) {
          text.replace(at, file.path.size(), file.name);
        }
      }
      // Converted only after the replacing, so that the paths are compared byte for byte as the
      // session wrote them.
      return Utf8(text);
    };
    words->clear();
    // Files with problems of their own get a line each. Otherwise there is one sentence for the
    // whole upload, whether it fits or not.
    if (check.verdict == player::UploadCheck::kFileProblem) {
      for (const std::string& problem : check.problems) words->push_back(byName(problem));
    } else {
      words->push_back(byName(check.words));
    }
  }

  // One job's port and session; the session goes first and gives the port back. A job's
  // session whose directory was kept (Keep) outlives the job, closed, for the pre-flight:
  // closed before its port goes, it never reaches for the port again.
  struct Opened {
    // Set by Open, and needed by the destructor to reach lastRead_ and its mutex.
    SessionPlayer* owner = nullptr;
    bool kept = false;
    std::unique_ptr<player::PortIo> port;
    std::unique_ptr<PlayerSession> session;
    ~Opened() {
      // Closed while the port still exists. The move below leaves session null, so the later reset
      // acts only on a session that was not kept, and the port goes last in both cases.
      if (session) session->Close();
      if (session && kept && owner != nullptr) {
        std::lock_guard<std::mutex> lock(owner->mutex_);
        owner->lastRead_ = std::move(session);
      }
      session.reset();
      port.reset();
    }
  };

  // Opens the port for one job (and, on a simulated player, takes its image's lock: shared
  // for a job that only reads, exclusive for one that writes). With check, the directory read
  // is the consistency check (the same register accesses), its findings in *check.
  ServeResult Open(Opened& player, Access access, bool readDirectory,
                   player::CheckReport* check = nullptr) {
    std::string problem;
    player.owner = this;
    player.port = open_(access == kWrites, &problem);
    // A missing port is a failure only when the opener gave a reason. Without one the session is
    // made on the null pointer.
    if (!player.port && !problem.empty()) return ServeResult::Failed(Utf8(problem));
    player.session = std::make_unique<PlayerSession>(player.port.get(), clock_);
    Result result = player.session->Connect(base_);
    // A failed Connect skips the read and is worded by the same Failure below.
    if (result.done() && readDirectory) {
      result = check != nullptr ? player.session->Check(check) : player.session->ReadDirectory();
    }
    if (!result.done()) return Failure(result, host::Task::kOpen, {});
    // Reached only when the read succeeded, so after a failed one the page keeps its earlier
    // listing. A job that writes replaces this one again through Written.
    if (readDirectory) Keep(player);
    return ServeResult::Done({});
  }

  // Open with the directory read, and the rows the job names held against it.
  ServeResult OpenRows(Opened& player, Access access, const std::vector<int>& rows,
                       player::DirectoryView* view) {
    ServeResult opened = Open(player, access, true);
    if (!opened.done()) return opened;
    *view = player.session->Directory();
    // The rows are held against the directory read in this same opening. Once this returns done,
    // callers can index entries with row - 1.
    return CheckRows(*view, rows);
  }

  // OpenRows, and each row still holding the file the page showed in it. One that does not
  // refuses the whole job before anything is written.
  ServeResult OpenShown(Opened& player, Access access, const std::vector<ServeRow>& shown,
                        player::DirectoryView* view) {
    std::vector<int> rows;
    for (const ServeRow& row : shown) rows.push_back(row.row);
    // Comes before the comparison below, which indexes the entries: a row past the end is refused
    // here.
    ServeResult opened = OpenRows(player, access, rows, view);
    if (!opened.done()) return opened;
    for (const ServeRow& row : shown) {
      const player::Entry& entry = view->entries[static_cast<std::size_t>(row.row - 1)];
      // Compared as UTF-8, because that is how Keep gave the name to the page. A raw Latin-1 name
      // would not match its own row.
      const std::string now = Utf8(entry.name);
      if (now == row.name && entry.size == row.size) continue;
      // The first row that differs decides. Changed, unlike Refused, is what makes the server
      // answer 409 and tell the page to read the directory again.
      return ServeResult::Changed(ChangedLine("row " + std::to_string(row.row) + " now holds " +
                                              now + ", " + host::BytesFigure(entry.size) +
                                              ", not " + row.name + ", " +
                                              host::BytesFigure(row.size)));
    }
    return ServeResult::Done({});
  }

  static std::string ChangedLine(const std::string& what) {
    return "the player changed since the page read it (" + what +
           "); nothing was changed: read again and choose anew";
  }

  // The failure in mpman's words, as the command line words the same job's.
  ServeResult Failure(const Result& result, host::Task task, const std::string& item) {
    // Worded already, by the read-back of the failed write (Written).
    if (result.IsDirectoryWriteFailed() && task != host::Task::kFormatWrite) {
      return ServeResult::Failed(Utf8(result.message));
    }
    // The port and the item are only material for the wording; the finished line is converted to
    // UTF-8 as a whole.
    host::FailureContext context;
    context.port = portName_;
    context.item = item;
    return ServeResult::Failed(Utf8(host::FailureLine(result, task, context)));
  }

  // After a job that ends in a directory write: true when its directory is in place, with
  // note set when that was learnt by reading a failed write back. A failed write's read-back
  // replaces the result's message with the line that says what the player holds.
  bool Written(Opened& player, Result& result, std::string* note) {
    if (result.IsDirectoryWriteFailed()) {
      const std::string line = host::WriteFailureLine(result);
      // The write was reported as failed, but the read-back found the job's directory in place. It
      // then counts as a success, and the default Result makes done() below return true.
      if (result.JobDone()) {
        *note = line + "; ";
        result = Result{};
      } else {
        // Failure hands this text on as it is when a directory write failed, so it has to be
        // complete here.
        result.message = line;
      }
    }
    // Runs whatever the outcome, so the listing also follows the session after a failed or
    // cancelled write.
    Keep(player);
    return result.done();
  }

  static std::vector<player::UploadItem> Items(const std::vector<ServeUpload>& files) {
    std::vector<player::UploadItem> items;
    // path is where the bytes lie in the server's folder, name the file's name as the page gave
    // it. The order is kept.
    for (const ServeUpload& file : files) items.push_back({file.path, file.name});
    return items;
  }

  // Keeps the first appearance of each row and so the order the page asked for, which Reorder
  // depends on: 4, 2, 4 gives 4, 2.
  static std::vector<int> Distinct(const std::vector<ServeRow>& rows) {
    std::vector<int> distinct;
    for (const ServeRow& shown : rows) {
      const int row = shown.row;
      if (std::find(distinct.begin(), distinct.end(), row) == distinct.end()) {
        distinct.push_back(row);
      }
    }
    return distinct;
  }

  static ServeResult CheckRows(const player::DirectoryView& view, const std::vector<int>& rows) {
    for (int row : rows) {
      // With 12 files, rows 1 to 12 pass and 0 and 13 are refused. On an empty player every row is
      // refused.
      if (row < 1 || row > static_cast<int>(view.entries.size())) {
        return ServeResult::Refused(
            "there is no row " + std::to_string(row) + " on the player; it holds " +
            host::CountOf(static_cast<std::int64_t>(view.entries.size()), "file", "files"));
      }
    }
    return ServeResult::Done({});
  }

  static std::string Summary(const player::DirectoryView& view) {
    return host::CountOf(static_cast<std::int64_t>(view.entries.size()), "file", "files") + ", " +
           host::BytesFigure(view.fileBytes) + "; room for one more file of up to " +
           host::BytesFigure(player::StorableBytes(view.room));
  }

  // The directory as the session now holds it, for the page.
  void Keep(Opened& player) {
    // Tells the destructor of Opened to hand the session on when the job ends, so that the
    // pre-flight works on the same directory as the listing built here.
    player.kept = true;
    const player::DirectoryView view = player.session->Directory();
    nlohmann::json entries = nlohmann::json::array();
    for (const player::Entry& entry : view.entries) {
      // The position is given as the row number the jobs take back. Name and size are what
      // OpenShown later compares, so they have to be put the same way there.
      entries.push_back({{"position", entry.position + 1},
                         {"name", Utf8(entry.name)},
                         {"size", entry.size},
                         {"type", entry.mp3 ? "mp3" : "ext"},
                         {"blocks", entry.blocks},
                         {"sound", entry.sound},
                         {"fault", Utf8(entry.fault)}});
    }
    const player::Room& room = view.room;
    // Follows the wording of Format's closing message, so the page can say beforehand what an
    // initialization would erase.
    std::string erase = "no files";
    if (!view.entries.empty()) {
      erase = host::CountOf(static_cast<std::int64_t>(view.entries.size()), "file", "files") +
              ", " + host::BytesFigure(view.fileBytes);
    }
    // The byte totals are widened to 64 bits before multiplying: 8192 blocks of 262144 bytes make
    // 2147483648, one more than a 32-bit int holds.
    nlohmann::json listing = {
        {"avail_mb", view.availMb},
        {"used_mb", view.usedMb},
        {"remain_mb", view.remainMb},
        {"block_size", room.blockSize},
        {"total_blocks", room.totalBlocks},
        {"used_blocks", room.usedBlocks},
        {"free_blocks", room.freeBlocks},
        {"bad_blocks", view.badBlocks},
        {"total_bytes", static_cast<std::int64_t>(room.totalBlocks) * room.blockSize},
        {"used_bytes", static_cast<std::int64_t>(room.usedBlocks) * room.blockSize},
        {"free_bytes", static_cast<std::int64_t>(room.freeBlocks) * room.blockSize},
        {"file_count", view.entries.size()},
        {"file_bytes", view.fileBytes},
        {"storable_bytes", player::StorableBytes(room)},
        {"summary", Summary(view)},
        {"erase_words", erase},
        {"port", portName_},
        {"entries", entries}};
    // The listing is built without the lock and moved in whole. Listing therefore sees the old
    // directory or the new one, and waits only for the move.
    std::lock_guard<std::mutex> lock(mutex_);
    listing_ = std::move(listing);
  }

  // Both go together, as an entry of one is looked up by its index in the other. CopyRecovered
  // then refuses until the files have been listed again.
  void ForgetScan() {
    std::lock_guard<std::mutex> lock(mutex_);
    scan_.reset();
    found_.clear();
  }

  PortOpener open_;
  int base_;
  Clock& clock_;
  std::string portName_;
  // Guards lastRead_ as well. It is not recursive, so it must not be held across Open, Keep,
  // ForgetScan or the end of an Opened.
  std::mutex mutex_;  // the listing and the scan, read by other threads
  nlohmann::json listing_;
  std::unique_ptr<player::RecoveryScan> scan_;
  // The entry at index i describes the chain at index i of scan_.
  std::vector<host::FoundFile> found_;
  // The session of the last job that read or wrote the directory, closed (see Opened).
  std::unique_ptr<PlayerSession> lastRead_;
};

}  // namespace

// open is called at the start of each job that needs the player, with true for one that writes.
// clock is kept by reference, so it has to outlive the player returned.
std::unique_ptr<ServePlayer> MakeSessionPlayer(PortOpener open, int portBase, Clock& clock,
                                               std::string portName) {
  return std::make_unique<SessionPlayer>(std::move(open), portBase, clock, std::move(portName));
}

}  // namespace mpman::web
