// PlayerSession: the core's own interface to one player, beneath every host, and the whole
// of what a new host needs (with what it includes: player/status.h, and the values the jobs
// give: player/check_findings.h, memory_map.h, recovery.h, stored_directory.h,
// stored_names.h, port.h).
//
// The command line, the local web page and the plug-in's three modes all stand on it. A
// session is opened with its SessionOptions (a port, PortIo, a clock, what to read); Open
// sets the port up, probes the player and reads its directory once, checked. Every job is
// then a call that returns its Status and gives its values through the session (Directory,
// RoomLeft, LastCheck) or its out-parameters: the room that fits, upload of a list of PC
// files with its one pre-flight (CheckUpload), download of an entry to a PC path given
// whole, delete, new play order, rename, repair, format, the consistency check, the recovery
// scan and the memory map. Nothing of it is process-wide: a session holds its own record, and
// two sessions on two ports do not meet.
//
// The rules that keep the user's files safe hold here, for every host alike: an upload onto a
// directory that is not sound is refused before any block (kDirectoryNotSound), and every
// directory write that fails is followed by a read of the player, whose finding the status
// carries (readBack: old, new, neither, no answer).
//
// Long calls take a Job: a ProgressSink that hears each file's progress (and may stop the
// call from KeepGoing), and a CancelToken that another thread may set at any time; the call
// stops at the next block and returns kCancelled, never a success, leaving the player's
// stored directory as it was.
//
// One call at a time: a session is used by one thread; only CancelToken::Cancel may come
// from another. Progress is reported on the calling thread.
//
// Example: store two files, list the player, fetch the first back (examples/minimal_host.cpp
// is a whole host that also answers each kind of failure).
//
//   sim::SimOptions sim;  // or any PortIo: a real port backend, the simulator
//   sim.image = "player.img";
//   std::string error;
//   auto port = sim::SimPlayer::Create(sim, &error);
//   player::SessionOptions options;
//   options.port = port.get();
//   player::PlayerSession session(options);
//   player::Status opened = session.Open();               // probe + one checked directory read
//   if (!opened) return Fail(opened);                     // kPlayerAbsent, ... (status.h)
//   player::CancelToken cancel;                           // cancel.Cancel() from any thread
//   player::Job job{&mySink, &cancel};
//   player::Status stored =
//       session.Upload({{"/music/a.mp3", "a.mp3"}, {"/tmp/upload-1", "notes.txt"}}, job);
//   if (stored.IsCancelled()) ...;                        // nothing was stored
//   for (const player::Entry& entry : session.Directory().entries)
//     std::printf("%d %s %d\n", entry.position + 1, entry.name.c_str(), entry.size);
//   session.Download(0, "/home/me/a.mp3", job);           // the whole target path
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "device/mpman_device.h"
#include "player/check_findings.h"
#include "player/memory_map.h"
#include "player/port.h"
#include "player/record_status.h"
#include "player/recovery.h"
#include "player/room.h"
#include "player/status.h"
#include "player/stored_directory.h"
#include "player/stored_names.h"

namespace mpman::player {

struct RepairJob;

// --- Results ---------------------------------------------------------------------------------

// How a file of a call ended, for the progress sink.
enum class Outcome {
  kDone,       // the job did all it was asked
  kFailed,     // it stopped on a failure
  kCancelled,  // the cancel token was set; what the job had not finished is undone
};

inline Outcome OutcomeOf(const Status& status) {
  return status.ok()            ? Outcome::kDone
         : status.IsCancelled() ? Outcome::kCancelled
                                : Outcome::kFailed;
}

// --- Progress and cancel ---------------------------------------------------------------------

// Set by anyone, from any thread; read by the running call before each block (and in each
// pass of the format's wait). A token stays set until Clear.
class CancelToken {
 public:
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  void Clear() { cancelled_.store(false, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

// Where one file of a call stands.
struct FileProgress {
  std::string name;               // as stored on the player (upload: the name to store)
  std::int32_t index = 0;         // 1 to count
  std::int32_t count = 0;         // files in the call
  std::int64_t bytesDone = 0;     // before the block that is next
  std::int64_t bytesTotal = 0;    // the file's size
  std::uint32_t blocksDone = 0;   // FileMoves: the index of the block that is next
  std::uint32_t blocksTotal = 0;  // FileMoves: the file's blocks (at least 1)
};

// What a host wants to hear while a call runs; every method has a default that ignores it.
// A host whose user interface must be served while the call runs (a window's messages) does
// that in KeepGoing, which every long call asks before each block and in each pass of the
// format's wait.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // A file begins (bytesDone 0).
  virtual void FileBegins(const FileProgress& file) { (void)file; }
  // Before each block of the file.
  virtual void FileMoves(const FileProgress& file) { (void)file; }
  // The file is done (bytesDone == bytesTotal), or stopped with outcome.
  virtual void FileEnds(const FileProgress& file, Outcome outcome) {
    (void)file;
    (void)outcome;
  }
  // The format's wait begins.
  virtual void FormatBegins() {}
  // The format's wait: the share done (0 to 99) and the seconds since it began.
  virtual void FormatMoves(int percentDone, std::int32_t elapsedSeconds) {
    (void)percentDone;
    (void)elapsedSeconds;
  }
  // A scan (the recovery scan, the check's reading of the files' blocks) begins.
  virtual void ScanBegins() {}
  // The scan: blocks read of the blocks it will read.
  virtual void ScanMoves(std::int32_t blocksDone, std::int32_t blocksTotal) {
    (void)blocksDone;
    (void)blocksTotal;
  }
  // Asked before each block and in each pass of the format's wait: false stops the call as a
  // cancel, as the job's CancelToken does.
  virtual bool KeepGoing() { return true; }
};

// Handed to each long call. Null members: nothing is reported, nothing cancels.
struct Job {
  ProgressSink* progress = nullptr;
  const CancelToken* cancel = nullptr;
};

// --- The directory ---------------------------------------------------------------------------

struct Entry {
  std::int32_t position = 0;    // from 0; the contents dialog's and mpman ls's row is + 1
  std::string name;             // as stored, at most 235 characters
  std::int32_t size = 0;        // bytes
  bool mp3 = false;             // stored as an MP3 file (type "mp3"), else "ext"
  std::int32_t blocks = 0;      // data blocks
  std::int32_t firstBlock = 0;  // 0 when none
  bool sound = true;            // false: its chain cannot be trusted; download refuses it
  std::string fault;            // why not sound (the core's text), empty when sound
};

struct DirectoryView {
  // The contents dialog's three figures, whole MiB as it computes them ("Remain." counts the
  // free directory blocks too, which no file can use).
  std::uint32_t availMb = 0, usedMb = 0, remainMb = 0;
  std::int32_t badBlocks = 0;
  std::int64_t fileBytes = 0;  // the entries' sizes added up
  Room room;
  std::vector<Entry> entries;
};

// --- Upload ----------------------------------------------------------------------------------

// One PC file to store: its whole path, and the name it gets on the player (empty: the
// path's base name). The name's extension decides the type: ".mp3" (any case) is MP3.
struct UploadItem {
  std::string path;
  std::string name;
};

// The pre-flight of an upload: every file looked at (it is there, a file and not a folder or
// a device, its name can be stored, it opens, is not empty, is under 2 GB, one entry can list
// its blocks), then the list of those without a problem against the room, in order.
struct UploadCheck {
  enum Verdict {
    kFits,
    kFileProblem,          // a file cannot be stored; problems names each
    kTooManyEntries,       // the directory's 64 entries would not hold them
    kTooLargeForOneEntry,  // firstMisfit needs more blocks than one header lists
    kNoRoom,               // firstMisfit is the first that no longer fits
  } verdict = kFits;
  std::vector<std::int64_t> sizes;  // per item, 0 for one that cannot be measured
  // kFileProblem: "NAME: it is empty ...", one per file, named by UploadItem::name when it is
  // given, else by the path.
  std::vector<std::string> problems;
  // kFileProblem: for each of problems, what it is, for a host that words it itself.
  struct Problem {
    std::size_t item = 0;
    StatusKind kind = StatusKind::kPcFileUnreadable;  // kNameRefused, kNoRoom, ... as well
    enum Why {
      kMissing,        // error: why it cannot be looked at (errno)
      kFolder,         // a folder, not a file
      kNotRegular,     // a device, a pipe or a socket
      kName,           // name: why its name cannot be stored
      kUnreadable,     // error: why it does not open (errno)
      kEmpty,          // no byte
      kTooLarge,       // 2 GB or more
      kTooManyBlocks,  // blocks needed, limit one entry lists
    } why = kMissing;
    int error = 0;
    NameProblem name = NameProblem::kNone;
    std::int64_t blocks = 0;
    std::int64_t limit = 0;
  };
  std::vector<Problem> problemKinds;
  // The items without a problem, in order, and the verdict on storing them (kFits when there
  // are none): what a host that names every reason at once tells after the files' problems.
  std::vector<std::size_t> measured;
  FitVerdict fit;
  std::int64_t bytes = 0;         // all the files
  std::int64_t neededBlocks = 0;  // their data blocks
  std::size_t firstMisfit = 0;
  Room after;         // kFits: the room left once all are stored
  std::string words;  // the answer in one line: "3 files, 4,500,012 bytes (4.5 MB) fit: ..."
  bool fits() const { return verdict == kFits; }
};

// --- Check, recovery, map --------------------------------------------------------------------

struct CheckFinding {
  Finding finding;   // player/check_findings.h: kind, entry, other, blocks
  std::string kind;  // "loop", "cross-link", ...
  std::string text;  // one line: "entry 2 'b.bin': block 396 listed twice (1 block)"
};

struct CheckReport {
  std::vector<CheckFinding> findings;  // at most kMaxFindings
  std::int32_t total = 0;              // findings found; 0 means sound
  bool sound() const { return total == 0; }
};

// --- The session -----------------------------------------------------------------------------

struct DirectoryPicture;  // player/read_back.h

// How a session is opened.
struct SessionOptions {
  PortIo* port = nullptr;         // not owned, outlives the session; null: kPortUnavailable
  Clock* clock = nullptr;         // not owned, outlives the session; null: SystemClock()
  std::int32_t portBase = 0x378;  // the port's register base, as the port backend takes it
  // What Open reads after the probe: nothing (Connect alone), or the directory, checked as
  // Check checks it in the same register accesses (its findings in LastCheck()).
  enum class Read { kNothing, kDirectory } read = Read::kDirectory;
};

class PlayerSession {
 public:
  explicit PlayerSession(const SessionOptions& options);
  // The same with the options' defaults: port and clock are not owned and must outlive the
  // session; a null port makes Open fail with "MPMan setup failed".
  PlayerSession(PortIo* port, Clock& clock);
  PlayerSession(PortIo& port, Clock& clock) : PlayerSession(&port, clock) {}
  ~PlayerSession();  // gives the port back
  PlayerSession(const PlayerSession&) = delete;
  PlayerSession& operator=(const PlayerSession&) = delete;

  // Connect at the options' port base, then what the options read: how every job begins.
  // kPortUnavailable, kPlayerAbsent, kDirectoryUnreadable.
  Result Open();
  // The same at portBase, reading the directory.
  Result Open(std::int32_t portBase);
  // The record reset, the port set up at portBase, the standard geometry, the probe (one
  // verified sector read). Fails with "MPMan setup failed" (kPortUnavailable) or "MPMan not
  // found" (kPlayerAbsent).
  Result Connect(std::int32_t portBase = 0x378);
  // Reads the directory (again) and checks it as Check does, in the same register accesses;
  // fails with kDirectoryUnreadable (cause: why; code: "Rx32KBlock failed with retcode %d"'s)
  // and the record's text. Entries whose chains cannot be trusted are read and marked unsound.
  Result ReadDirectory();
  // The findings of the last directory read (ReadDirectory, Check, a read-back).
  const CheckReport& LastCheck() const { return *lastCheck_; }
  // Gives the port back; later calls fail until Connect.
  void Close();

  // The directory as last read or changed; no wire traffic.
  DirectoryView Directory() const;
  Room RoomLeft() const;

  // Looks at the files and measures the list against the room; writes nothing.
  UploadCheck CheckUpload(const std::vector<UploadItem>& items) const;
  // Why nothing may be stored on the directory as last read: kDirectoryNotSound when the
  // check of that read has findings (the upload's directory write would free blocks that no
  // readable list holds, which may be a file recover can still get back, and store the new
  // files into them), naming one (detail, findingKind, block to lastBlock; count: findings in
  // all); ok when it is sound.
  Status UploadRefusal() const;
  // UploadRefusal, the pre-flight, then each file in order, then one directory write. A list
  // that does not pass is refused whole before any block (kind from the pre-flight's verdict,
  // message = its words); a failure or cancel midway leaves the stored directory as it was.
  Result Upload(const std::vector<UploadItem>& items, const Job& job);

  // Copies the entry at position into the PC file path (given whole: folder and name, no
  // separator added). Refuses an unsound entry (code 8), but not for a stored name alone
  // that no file may bear: the caller chose path. On failure or cancel the file at path is
  // removed again; a caller that must keep an older file at path downloads to a temporary
  // path and renames.
  Result Download(std::int32_t position, const std::string& path, const Job& job);

  // Every call that writes the directory (Upload, Delete, Reorder, Rename, Repair, Format)
  // reads the player back when the write fails, and tells in its kDirectoryWriteFailed status
  // (cause: the write's own failure) what the player holds: readBack kOld (nothing changed),
  // kNew (the job is done after all; JobDone()), kNoAnswer, or kNeither. For neither, the
  // directory before the job is written back once, which puts every row back as it was (a
  // half-written order or delete leaves two rows on one list): when that succeeds, readBack
  // is kOld and restored is set; when it fails (restoreFailed, restoreCause), the player is read
  // back again and readBack says what it holds then. The session holds what was read back;
  // when the player did not answer, the job's directory as it meant to write it.
  //
  // Deletes the entries at these positions (distinct, as the directory numbers them now) and
  // writes the directory once. Nothing is written when one of them cannot be deleted. A
  // damaged row goes, but its blocks stay marked used, as do the used blocks no row lists: its
  // list cannot tell its file's blocks from another's, and check --repair lists again what is
  // whole among them.
  Result Delete(const std::vector<std::int32_t>& positions);
  // New play order: the positions given first, in that order, then the others as they were.
  Result Reorder(const std::vector<std::int32_t>& positions);
  // The entry at position takes name (checked as by RenameProblem), then one write.
  Result Rename(std::int32_t position, const std::string& name);
  // Why name cannot be the new name of the entry at position; empty when it can.
  std::string RenameProblem(std::int32_t position, const std::string& name) const;
  // Carries out a repair planned on the directory as last read (player/directory_repair_job.h,
  // which must be the one planned on: the same rows): the plan's directory put into the
  // record, then one directory write; the blocks of files with a block missing are freed only
  // with freePartial. Its read-back takes the directory repaired, with no finding, for the new
  // one. Refused (kDirectoryCorrupt) when the directory changed since it was planned on.
  Result Repair(const RepairJob& repair, bool freePartial);
  // Formats the player, reads the fresh directory and writes it: every file is gone.
  Result Format(const Job& job);

  // Reads the directory as ReadDirectory does (this is that read) and lists every
  // inconsistency of the directory itself; writes nothing. Quick: what the jobs that change
  // the directory read before and after their write.
  Result Check(CheckReport* report);
  // The same, then sector 0 of each info block (info-record) and of every data block a
  // download would read, each held against its own record (foreign-record,
  // CheckScope::kRecords): one verified sector read per block,
  // reported as a scan's blocks. A report without findings means that every row downloads.
  // kCancelled when cancelled (the report is then not whole).
  Result Check(CheckReport* report, const Job& job);
  // Reads sector 0 of the blocks in scope (kUnaccounted needs the directory read) into scan
  // and rebuilds the chains. kCancelled when cancelled; done also when the player stopped
  // answering midway (scan.stoppedAt says where, ScanStop why).
  Result Scan(ScanScope scope, RecoveryScan& scan, const Job& job);
  // Why the last scan stopped short (its scan.stoppedAt >= 0): kTimeout, kLinkFault, ...,
  // with the scan's own account of it in detail ("no answer for 8 blocks in a row (up to
  // block 44), the player stopped answering").
  Status ScanStop() const;
  // Writes chain (from scan) into the PC file path (removed again on failure or cancel).
  Result CopyRecovered(const RecoveryScan& scan, const RecoveredChain& chain,
                       const std::string& path, const Job& job);
  // The memory map: the directory read again, block 0 and every entry's list. The session's
  // own directory is the one read last by ReadDirectory (empty after Connect alone).
  Result Map(MemoryMap& map);

  // --- What the reports draw ----------------------------------------------------------------
  // The directory as the core holds it (the block map, the lists, the entries), for the
  // reports that draw it block by block (the memory map, a repair's plan); no wire traffic.
  const DirectoryTable& StoredDirectory() const { return device_->GetDirectory(); }
  // Gives the chains of a scan of every block the names of the live entries they belong to.
  void MatchLiveEntries(RecoveryScan& scan) const { scan.MatchLiveEntries(*device_); }
  // Plans the repair of the directory (player/directory_repair_job.h, device/
  // directory_repair.h): reads it again with block 0's map, then sector 0 of every block (a
  // scan as mpman recover --all's, reported to job as a scan's blocks and cancelled by it)
  // and the info block of every row's position. Writes nothing. kCancelled when cancelled;
  // failed when a read fails, and when the player stopped answering midway (ScanStop): no
  // plan is made blind.
  Result PlanRepair(RepairJob* repair, const Job& job);

 private:
  friend class ModeAccess;  // player/mode_access.h: what the plug-in's modes take besides

  // On a record of the caller's (the plug-in's call keeps its own), not owned. Such a session
  // reads the directory as the plug-in's dialogs do: a list word that names no block of the
  // table fails the whole read (code 8). The session of its own record keeps that fault to the
  // row (MPManDevice::rowFaultsOnly): the other rows list, download and change as ever.
  PlayerSession(MPManDevice& record, PortIo* port, Clock& clock);
  Result AddFile(const UploadItem& item, const Job& job, std::int32_t index, std::int32_t count);
  Result WriteDirectory();
  Result DeleteInMemory(std::int32_t position);
  Result DownloadInto(std::int32_t position, const char* folder, const Job& job);
  Result FormatOnly(const Job& job);

  std::unique_ptr<MPManDevice> owned_;
  MPManDevice* device_;
  PortIo* port_;
  Clock& clock_;
  SessionOptions options_;
  bool connected_ = false;

  std::unique_ptr<CheckReport> lastCheck_;
  // The directory the player held when it was last read or written whole, and the picture of
  // it that a read-back is held against.
  std::unique_ptr<DeviceDirectory> held_;
  std::unique_ptr<DirectoryPicture> heldPicture_;

  // Delete's deletes in memory (damaged rows' blocks kept in use); DeleteEntryAt, the used
  // blocks no list holds kept.
  Result DeleteRows(const std::vector<std::int32_t>& positions);
  Result DeleteRow(std::int32_t position);

  // The record's error as a failure, or as a cancel.
  Status Failure(RecordSide side = RecordSide::kPlayer) const;
  Status Cancelled() const;
  Status NotConnected() const;
  Status CheckIn(CheckScope scope, CheckReport* report, const Job& job);
  // Keeps the directory now in the record as the one the player holds.
  void RememberHeld(bool checked);
  // TxDirectory, then the read-back of a failure. mends: the directory written is a repair,
  // which is the new one only when it reads back sound.
  Status WriteAndReadBack(bool mends = false);
  ReadBack ReadBackState(const DirectoryPicture& intended, Status* read);
};

}  // namespace mpman::player
