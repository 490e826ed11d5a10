/*
 * Runs each directory-writing job once whole while a port wrapper notes where its block writes lie
 * in the count of register accesses, then repeats it from the same image with the power cut at
 * chosen counts. `Sweep` holds what the runs share: the starting image, the test files, the clock
 * and the working folder, whose image file each run rewrites. After a cut, `ReadImage` judges the
 * raw bytes by itself, and `NextRun` compares that with the session's own check, repairs where
 * needed and downloads every row. `Prepare` must come before `Run`, because it makes the starting
 * image and the files the jobs name.
 */
#include "tests/robustness/repair_sweep.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "link/port_io.h"
#include "player/directory_repair_job.h"
#include "player/player_session.h"
#include "sim/sim_player.h"
#include "tests/robustness/job_files.h"
#include "tests/support/test_clock.h"

namespace mpman::robustness {
namespace {

namespace fs = std::filesystem;

constexpr int kSectors = 16;
// A sector lies in the image as 512 data bytes followed by 16 spare bytes, so offsets within a
// block's data cannot be used as image offsets directly.
constexpr int kSectorBytes = 512 + 16;
constexpr int kBlockSize = 8192;
constexpr int kBlocks = 1024;
// Blocks 2 to 129 are header and info pairs, which gives room for 64 rows; files' data starts
// here.
constexpr int kFirstData = 130;
constexpr std::uint8_t kWriteBlockOp = 0x4A;
constexpr std::uint8_t kReadBlockOp = 0x47;
constexpr std::uint8_t kReadSectorOp = 0x45;

// A file that cannot be opened gives an empty string, not an error.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// --- The wire: where each verified block write of a job lies ------------------------------

struct BlockWrite {
  int block;           // -1: the format command
  std::uint64_t from;  // accesses when its command began
  std::uint64_t to;    // and when the next command after its read-backs began
};

// Passes port traffic on to the simulator and decodes the commands in it, so that each block write
// gets a range of access counts. A range runs from the first byte of the write command to the
// start of the next command that is not a read-back of the same block.
class WirePort final : public ForwardingPortIo {
 public:
  explicit WirePort(sim::SimPlayer& player) : ForwardingPortIo(player), player_(player) {}
  int Open(int base) override {
    base_ = base;
    return ForwardingPortIo::Open(base);
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    // Taken before the value is passed on, so a command's start is the number of accesses made
    // before its first byte was strobed.
    const std::uint64_t before = player_.accessCount();
    if (port == base_) data_ = value;
    if (port == base_ + 2) {
      // A byte counts as sent only when the control register goes from 0x0C to 0x04; the data
      // register may change freely before that, and only its last value is used.
      if (control_ == 0x0C && value == 0x04) Byte(data_, before);
      control_ = value;
    }
    ForwardingPortIo::Out(port, value);
  }
  // Ends the range still open at the present access count, since no later command will do it. Call
  // it after the job and before the session closes.
  std::vector<BlockWrite> Writes() {
    Close(player_.accessCount());
    return writes_;
  }

 private:
  // Gathers one command: 0x05, the operation, its parameters and one closing byte. While no
  // command is being gathered, bytes other than 0x05 are passed over.
  void Byte(std::uint8_t value, std::uint64_t at) {
    if (header_.empty()) {
      if (value == 0x05) {
        header_.push_back(value);
        start_ = at;
      }
      return;
    }
    header_.push_back(value);
    const std::uint8_t op = header_[1];
    const std::size_t params = op == kReadSectorOp ? 3 : (op == 0x43 || op == 0x63) ? 0 : 2;
    // Two bytes precede the parameters and one follows. A write to block 130 is complete at five
    // bytes: 05 4A 00 82 and the closing one, and 0x00 * 256 + 0x82 gives 130.
    if (header_.size() < 2 + params + 1) return;
    const int block = params >= 2 ? header_[2] * 256 + header_[3] : -1;
    header_.clear();
    const bool readBack = op == kReadBlockOp && open_ && block == openBlock_;
    // Reading back the block just written belongs to that write, so its range stays open and cuts
    // can fall inside the verification too.
    if (readBack) return;
    // The range ends where this command began, not where it was recognised some bytes later.
    Close(start_);
    if (op == kWriteBlockOp || params == 0) {
      // A block write, or the format (a command without a block).
      open_ = true;
      openBlock_ = op == kWriteBlockOp ? block : -1;
      openFrom_ = start_;
    }
  }
  void Close(std::uint64_t at) {
    if (!open_) return;
    writes_.push_back({openBlock_, openFrom_, at});
    open_ = false;
  }

  sim::SimPlayer& player_;
  int base_ = 0x378;
  std::uint8_t data_ = 0, control_ = 0;
  std::vector<std::uint8_t> header_;
  std::uint64_t start_ = 0;
  bool open_ = false;
  int openBlock_ = 0;
  std::uint64_t openFrom_ = 0;
  std::vector<BlockWrite> writes_;
};

// --- The image read apart from the library ------------------------------------------------

struct Image {
  std::string bytes;
  // No range check: the caller keeps block and sector within the image. Block 2, sector 3 starts
  // at (2 * 16 + 3) * 528 = 18480. The pointer is into `bytes` and lasts only as long as they do.
  const std::uint8_t* Sector(int block, int sector) const {
    return reinterpret_cast<const std::uint8_t*>(bytes.data()) +
           (static_cast<std::size_t>(block) * kSectors + sector) * kSectorBytes;
  }
  // Takes an offset in the block's 8192 data bytes and steps over the spare bytes between sectors:
  // offset 700 is byte 188 of sector 1.
  std::uint8_t Data(int block, int at) const { return Sector(block, at / 512)[at % 512]; }
  const std::uint8_t* Spare(int block, int sector) const { return Sector(block, sector) + 512; }
};

// Numbers are stored high byte first: 00 82 is 130.
int Word(const std::uint8_t* at) {
  return at[0] << 8 | at[1];
}

struct Row {
  std::string name;
  std::int32_t size = 0;
  bool mp3 = false;
  // Data blocks in file order, without the header and info blocks that stand first in the header's
  // words.
  std::vector<int> list;
};

struct Reading {
  std::vector<Row> rows;
  std::vector<std::string> faults;  // empty: sound
};

// Reads the directory from the image bytes and names every fault the bytes show: the rule of
// a sound directory, written out once more.
Reading ReadImage(const Image& image) {
  // Faults are collected and reading goes on, so that one damaged row does not hide what is wrong
  // with the others. The texts matter to `Run`, which strips row and block numbers from them by
  // their wording.
  Reading reading;
  auto fault = [&](const std::string& what) { reading.faults.push_back(what); };
  const std::uint8_t* map = image.Sector(0, 0);
  // Block 0 holds one byte per block, and the first 0xCC ends the map. Block numbers from `total`
  // up are treated as outside the player.
  int total = 0;
  while (total < kBlocks && image.Data(0, total) != 0xCC) ++total;
  (void)map;
  auto mapAt = [&](int b) { return image.Data(0, b); };
  // Markers: pairs from block 2 on, without a gap.
  int rows = 0;
  for (int p = 2; p + 1 < 130; p += 2) {
    const std::uint8_t h = mapAt(p), i = mapAt(p + 1);
    const bool marker = (h == 'M' && i == 'm') || (h == 'E' && i == 'e');
    if (!marker) continue;
    // The n-th marker must stand at the n-th pair. With markers at 2 and 6, the second is expected
    // at 4 and is a fault; it still counts as a row, and the loop below then reads pair 4, not
    // pair 6.
    if (p != 2 + 2 * rows) fault("a marker away from its header block");
    ++rows;
  }
  // Block number to the row that listed it, shared by all rows so that a block claimed by two of
  // them is found.
  std::map<int, int> lister;
  for (int k = 0; k < rows; ++k) {
    Row row;
    const int header = 2 + 2 * k;
    row.mp3 = mapAt(header) == 'M';
    std::vector<int> words;
    for (int w = 0; w < kBlockSize / 2; ++w) {
      // Each sector holds 256 words in its data bytes. A zero word ends the list, and a block
      // without one gives all 4096 words.
      const int v = Word(image.Sector(header, w / 256) + 2 * (w % 256));
      if (v == 0) break;
      words.push_back(v);
    }
    if (words.size() < 2 || words[0] != header || words[1] != header + 1) {
      fault("row " + std::to_string(k + 1) + ": words 0 and 1 not its own");
    }
    for (std::size_t w = 2; w < words.size(); ++w) row.list.push_back(words[w]);
    // The info record: the spare bytes of all sectors.
    std::vector<std::uint8_t> info;
    // Sixteen sectors with 16 spare bytes each make a record of 256 bytes; the info block's data
    // bytes are not looked at.
    for (int s = 0; s < kSectors; ++s) {
      const std::uint8_t* spare = image.Spare(header + 1, s);
      info.insert(info.end(), spare, spare + 16);
    }
    row.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(info[16]) << 24 |
                                         info[17] << 16 | info[18] << 8 | info[19]);
    // The name ends at a zero byte or after offset 254, whichever comes first, so a damaged record
    // cannot lead past the 256 bytes.
    for (int c = 20; c < 255 && info[static_cast<std::size_t>(c)] != 0; ++c) {
      row.name.push_back(static_cast<char>(info[static_cast<std::size_t>(c)]));
    }
    const std::string tag(reinterpret_cast<const char*>(info.data()), 3);
    const std::string at = "row " + std::to_string(k + 1) + ": ";
    if (tag != (row.mp3 ? "mp3" : "ext")) fault(at + "the info block's tag is not its type");
    if (Word(info.data() + 6) != header || Word(info.data() + 8) != header + 1) {
      fault(at + "the info block names another place");
    }
    // An empty list is compared as first block 0. It is still a fault below, because every size
    // calls for at least one block.
    const int first = row.list.empty() ? 0 : row.list[0];
    if (Word(info.data() + 10) != first) fault(at + "the info block names another first block");
    if (row.size < 0) {
      // The length rule is skipped for a negative size, as the division would mean nothing there.
      fault(at + "an impossible size");
    } else if (static_cast<int>(row.list.size()) != row.size / kBlockSize + 1) {
      // The rule is size / 8192 + 1, even for exact multiples: 7000 bytes take one block, and
      // 16384 bytes take three, the last holding no byte.
      fault(at + "a list of another length than its size");
    }
    int against = 0, along = 0;
    for (std::size_t i = 0; i < row.list.size(); ++i) {
      const int b = row.list[i];
      if (b < kFirstData || b >= total) {
        fault(at + "a block outside the data blocks");
        // Such a number must not reach the map or the spare bytes, since it could point outside
        // the image.
        continue;
      }
      if (lister.count(b) != 0) fault(at + "a block listed twice or by two rows");
      lister[b] = k;
      const std::uint8_t letter = mapAt(b);
      if (letter == 0xFF || letter == 0x00) fault(at + "a listed block marked free or bad");
      (letter == (row.mp3 ? 'm' : 'e') ? along : against) += 1;
      // The block's own record.
      const std::uint8_t* r = image.Spare(b, 0);
      const std::string rtag(reinterpret_cast<const char*>(r), 3);
      const int index = Word(r + 4), previous = Word(r + 6), self = Word(r + 8);
      const int next = Word(r + 10), used = Word(r + 12);
      // The bytes this block should hold. For 35000 bytes in five blocks, the first four hold 8192
      // and the last 35000 - 32768 = 2232. With a negative size the value is -1, which no stored
      // word equals, so the record cannot fit.
      const int want =
          row.size < 0
              ? -1
              : std::max(0, std::min(kBlockSize, row.size - static_cast<int>(i) * kBlockSize));
      const bool last = i + 1 == row.list.size();
      // The record must repeat the type, the place in the file, the block's own number and the
      // next block (0xFFFF at the end), and give the right byte count.
      bool fits = rtag == (row.mp3 ? "mp3" : "ext") && index == static_cast<int>(i) && self == b &&
                  next == (last ? 0xFFFF : row.list[i + 1]) && used == want;
      if (i == 0) {
        // The first block has no data block before it and names a header block instead. Any even
        // number from 2 to 128 is accepted, not just this row's own header.
        fits = fits && previous >= 2 && previous < 130 && previous % 2 == 0;
      } else {
        fits = fits && previous == row.list[i - 1];
      }
      if (!fits) fault(at + "block " + std::to_string(b) + "'s record places it elsewhere");
    }
    // Letters of both types within one row are let pass; it is a fault only when not one listed
    // block bears the marker out.
    if (against > 0 && along == 0) fault(at + "its marker gives the other type");
    reading.rows.push_back(std::move(row));
  }
  // Starts right after the last row's pair, so letters left in unused header and info places are
  // reported as well as data blocks that belong to no row.
  for (int b = 2 + 2 * rows; b < total; ++b) {
    const std::uint8_t letter = mapAt(b);
    if (letter != 0xFF && letter != 0x00 && lister.count(b) == 0) {
      fault("block " + std::to_string(b) + " marked used, listed by no row");
    }
  }
  return reading;
}

// --- The jobs -----------------------------------------------------------------------------

struct File {
  std::string name;
  std::string bytes;
};

struct Job {
  std::string name;
  // Reports a failure through its result, which counts in the clean run and is ignored in a cut
  // one, where failing is expected.
  std::function<player::Result(player::PlayerSession&, const std::vector<std::string>& paths)> run;
  std::vector<File> removes;  // what the finished job no longer lists
  std::vector<File> adds;     // what it writes
};

class Sweep {
 public:
  Sweep(const RepairSweepOptions& options, std::FILE* out) : options_(options), out_(out) {}

  bool Prepare() {
    std::error_code ignored;
    // The folder is emptied, so an image from an earlier sweep cannot become the starting point.
    fs::remove_all(options_.folder, ignored);
    fs::create_directories(options_.folder);
    for (int i = 1; i <= 5; ++i) {
      // 7,000 bytes apart; with exactMultiples the second and fourth fill their blocks.
      std::size_t size = static_cast<std::size_t>(7000 * i);
      if (options_.exactMultiples && i % 2 == 0) size = static_cast<std::size_t>(kBlockSize * i);
      const std::string name = "f" + std::to_string(i) + (i == 3 ? ".mp3" : ".bin");
      // Each file gets its own seed, because later checks recognise a file by its bytes and not by
      // its name.
      files_.push_back({name, FileBytes(size, static_cast<unsigned>(i))});
    }
    news_ = {{"n1.bin", FileBytes(options_.exactMultiples ? 16384 : 9000, 11)},
             {"n2.mp3", FileBytes(5000, 12)}};
    std::vector<player::UploadItem> items;
    for (const File& f : files_) items.push_back({PcFile(f), f.name});
    auto session = Open(-1, nullptr);
    if (!session || !session->session->Upload(items, {})) {
      std::fprintf(out_, "repair sweep: the five files do not go on\n");
      return false;
    }
    // Closes the session before the image file is read, so the starting image is that of a
    // finished run.
    session.reset();
    base_ = ReadWhole(image());
    return true;
  }

  bool Run(const Job& job) {
    // The clean run: where its writes lie, and what it leaves.
    std::vector<BlockWrite> writes;
    {
      // Both the clean run and every cut run start from these bytes and make the same calls, which
      // is what lets access counts from the first serve as cut points in the others.
      WriteImage(base_);
      auto session = Open(-1, &writes);
      std::vector<std::string> paths;
      for (const File& f : job.adds) paths.push_back(PcFile(f));
      if (!session || !job.run(*session->session, paths)) {
        std::fprintf(out_, "repair sweep: %s fails without a cut\n", job.name.c_str());
        return false;
      }
      // Taken while the session is still open, so the accesses made by closing it do not stretch
      // the last write's range.
      writes = session->Writes();
    }
    const std::string after = ReadWhole(image());
    std::vector<std::uint64_t> cuts;
    // With one point per write it stays one. With more, it is raised to 14 divided by the number
    // of writes, rounded up: 2 points over 3 writes become 5 each. The inner maximum keeps a job
    // without writes from dividing by zero.
    const int per =
        std::max(options_.pointsPerWrite,
                 options_.pointsPerWrite > 1 ? (14 + static_cast<int>(writes.size()) - 1) /
                                                   std::max<int>(1, static_cast<int>(writes.size()))
                                             : 1);
    int dataWrites = 0;
    for (const BlockWrite& w : writes) {
      // An upload's data blocks: a few of them, the directory's blocks all.
      if (w.block >= kFirstData && (dataWrites++ % 3) != 0) continue;
      for (int k = 0; k < per; ++k) {
        // Each cut lies in the middle of one of `per` equal parts: a write from 1000 to 1400 with
        // two points is cut at 1100 and 1300.
        cuts.push_back(w.from + (w.to - w.from) * static_cast<std::uint64_t>(2 * k + 1) /
                                    static_cast<std::uint64_t>(2 * per));
      }
    }
    std::sort(cuts.begin(), cuts.end());
    // Very short writes can give the same count more than once, and a repeated cut would only
    // repeat the run.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // Cuts that leave the same kind of state share one entry. The count covers them all, while the
    // texts are overwritten and show the latest cut's answers.
    struct StateSeen {
      int cuts = 0;
      std::string checkSays, reading, repair;
    };
    std::map<std::string, StateSeen> states;
    bool sound = true;
    int namesLost = 0;
    for (std::uint64_t cut : cuts) {
      WriteImage(base_);
      {
        auto session = Open(static_cast<long>(cut), nullptr);
        std::vector<std::string> paths;
        for (const File& f : job.adds) paths.push_back(PcFile(f));
        // The result is dropped on purpose: whatever the job reports, the image it leaves is what
        // gets judged.
        if (session) job.run(*session->session, paths);
      }
      const std::string cutImage = ReadWhole(image());
      // The directory: block 0 and the header and info blocks (an upload's data blocks may
      // be written while the old directory stands).
      const std::size_t directoryBytes = std::size_t{kFirstData} * kSectors * kSectorBytes;
      const bool isOld = cutImage.compare(0, directoryBytes, base_, 0, directoryBytes) == 0;
      const bool isNew = cutImage.compare(0, directoryBytes, after, 0, directoryBytes) == 0;
      const Reading reading = ReadImage(Image{cutImage});
      std::string label = isOld ? "old directory" : isNew ? "new directory" : "";
      if (label.empty()) {
        // The kinds of fault the reading finds, without rows and blocks.
        std::set<std::string> kinds;
        for (const std::string& f : reading.faults) {
          // Numbers are removed so that like faults group together: "row 2: block 131's record
          // places it elsewhere" becomes "a block record places it elsewhere".
          std::string kind = f.compare(0, 4, "row ") == 0 ? f.substr(f.find(": ") + 2) : f;
          if (kind.compare(0, 6, "block ") == 0) kind = "a block" + kind.substr(kind.find(' ', 6));
          kinds.insert(kind);
        }
        label = std::to_string(reading.rows.size()) + " rows";
        for (const std::string& kind : kinds) label += "; " + kind;
        if (kinds.empty()) label += ", sound";
      }
      StateSeen& seen = states[label];
      ++seen.cuts;
      std::string problem;
      const bool kept =
          NextRun(job, isOld, isNew, reading, &seen.checkSays, &seen.repair, &namesLost, &problem);
      if (!kept) {
        std::fprintf(out_, "  %s, cut after access %llu: %s\n", job.name.c_str(),
                     static_cast<unsigned long long>(cut), problem.c_str());
        // The sweep goes on after a failure, so that one run prints every cut that goes wrong.
        sound = false;
      }
    }
    std::fprintf(out_, "%s: %zu block writes, %zu cuts\n", job.name.c_str(), writes.size(),
                 cuts.size());
    for (const auto& [label, seen] : states) {
      std::fprintf(out_, "  %s\n      %d cuts; check: %s; then: %s\n", label.c_str(), seen.cuts,
                   seen.checkSays.c_str(), seen.repair.c_str());
    }
    if (namesLost > 0) {
      std::fprintf(out_,
                   "  files listed again under recover's name (no name left on the "
                   "player): %d\n",
                   namesLost);
    }
    totalCuts_ += static_cast<int>(cuts.size());
    return sound;
  }

  int totalCuts() const { return totalCuts_; }
  const std::vector<File>& files() const { return files_; }
  const std::vector<File>& news() const { return news_; }

 private:
  // Members are destroyed from last to first: the session before the port wrapper it uses, and the
  // wrapper before the simulator it refers to. Keep this order.
  struct OpenSession {
    std::unique_ptr<sim::SimPlayer> player;
    std::unique_ptr<WirePort> wire;
    std::unique_ptr<player::PlayerSession> session;
    std::vector<BlockWrite>* writes = nullptr;
    std::vector<BlockWrite> Writes() { return wire->Writes(); }
    ~OpenSession() {
      // Runs before any member is destroyed, so closing can still reach the wire and the player.
      if (session) session->Close();
    }
  };

  std::unique_ptr<OpenSession> Open(long cutAfter, std::vector<BlockWrite>* writes) {
    auto open = std::make_unique<OpenSession>();
    sim::SimOptions options;
    options.image = image();
    options.blocks = kBlocks;
    options.powerCutAfter = cutAfter;
    std::string error;
    open->player = sim::SimPlayer::Create(options, &error);
    if (!open->player) return nullptr;
    open->player->SetClock(&clock_);
    open->wire = std::make_unique<WirePort>(*open->player);
    open->session = std::make_unique<player::PlayerSession>(*open->wire, clock_);
    open->writes = writes;
    // With a cut planned, failing to open is no error, as the power may go during the opening.
    // Only a run without a cut (a negative count) gives null for it.
    if (!open->session->Open() && cutAfter < 0) return nullptr;
    return open;
  }

  // check, then check --repair, on the state a cut left.
  bool NextRun(const Job& job, bool isOld, bool isNew, const Reading& reading,
               std::string* checkSays, std::string* repairSays, int* namesLost,
               std::string* problem) {
    auto session = Open(-1, nullptr);
    if (!session) {
      *problem = "the player does not open";
      return false;
    }
    // Refers into `session`, which the repair branch replaces; after that branch, only `now` may
    // be used.
    player::PlayerSession& player = *session->session;
    player::CheckReport report;
    if (!player.Check(&report, {})) {
      *problem = "check cannot read the directory";
      *checkSays = "unreadable";
      return false;
    }
    *checkSays = report.sound() ? "sound" : report.findings.front().kind;
    // Must hold in both directions: damage the check misses fails the cut, and so does a complaint
    // about a directory the reading finds in order.
    const bool agrees = report.sound() == reading.faults.empty();
    if (!agrees) {
      *problem = "check calls it " + std::string(report.sound() ? "sound" : "not sound") +
                 ", the reading " +
                 (reading.faults.empty() ? std::string("finds nothing")
                                         : "finds: " + reading.faults.front());
      if (!report.sound()) *problem += " (check: " + report.findings.front().text + ")";
      return false;
    }
    // Which files must be listed afterwards: all before the job that are still whole (a
    // format erases them), but what a finished delete removed, and what the job wrote once
    // its block 0 was written.
    std::vector<File> wanted;
    // Tied to the job's name as given in `Jobs`; change both together. A format cut part way
    // leaves nothing that must be listed, and only an untouched directory still has to show all
    // five files.
    const bool erased = job.name == "format";
    if (!erased || isOld) {
      for (const File& f : files_) {
        bool removed = false;
        for (const File& r : job.removes) removed = removed || r.name == f.name;
        // A deleted file is excused only once the directory equals that of the finished job. In a
        // half-written state it must still be there after the repair.
        if (!(removed && isNew)) wanted.push_back(f);
      }
    }
    if (isNew) {
      for (const File& f : job.adds) wanted.push_back(f);
    }
    if (!report.sound()) {
      player::RepairJob repair;
      if (!player.PlanRepair(&repair, {})) {
        *problem = "the repair's reading failed";
        return false;
      }
      player::CheckReport read;
      if (!player.Check(&read) || !player.Repair(repair, false)) {
        *problem = "the repair's write failed";
        return false;
      }
      for (std::int32_t i = 0; i < repair.plan.rowCount; ++i) {
        if (repair.plan.rows[i].nameSource == kNameMadeUp) ++*namesLost;
      }
      *repairSays = "repaired";
      // Let go of the old session before opening another on the same image file, so that the
      // repair is judged by what a fresh start reads.
      session.reset();
      session = Open(-1, nullptr);
      if (!session) {
        *problem = "the player does not open after the repair";
        return false;
      }
      player::CheckReport again;
      if (!session->session->Check(&again, {}) || !again.sound()) {
        *problem = "not sound after the repair" +
                   (again.findings.empty() ? std::string() : ": " + again.findings.front().text);
        return false;
      }
      session->session->Close();
      // The repaired image also has to satisfy the separate reading, so the library's check is not
      // the only judge of the library's repair.
      const Reading mended = ReadImage(Image{ReadWhole(image())});
      if (!mended.faults.empty()) {
        *problem = "the reading finds after the repair: " + mended.faults.front();
        return false;
      }
      session = Open(-1, nullptr);
    } else {
      *repairSays = "nothing to repair";
    }
    // Every row downloads bytes of a file, and every wanted file is a row's.
    player::PlayerSession& now = *session->session;
    const player::DirectoryView view = now.Directory();
    std::multiset<std::string> got;
    for (const player::Entry& entry : view.entries) {
      const std::string path = options_.folder + "/row.out";
      if (!now.Download(entry.position, path, {})) {
        *problem = "row " + std::to_string(entry.position + 1) + " does not download";
        return false;
      }
      const std::string bytes = ReadWhole(path);
      bool known = false;
      // Contents of any of the seven files are accepted, so a deleted file that shows up again
      // passes here. Only bytes matching no file are refused.
      for (const File& f : files_) known = known || f.bytes == bytes;
      for (const File& f : news_) known = known || f.bytes == bytes;
      if (!known) {
        *problem = "row " + std::to_string(entry.position + 1) + " downloads other bytes";
        return false;
      }
      got.insert(bytes);
    }
    for (const File& f : wanted) {
      // Matched by contents, as a rename or a name made up by the repair changes what the row is
      // called.
      if (got.count(f.bytes) == 0) {
        *problem = f.name + " is not listed";
        return false;
      }
    }
    *repairSays += ", " + std::to_string(view.entries.size()) + " rows, all whole files kept";
    return true;
  }

  std::string image() const { return options_.folder + "/player.img"; }
  std::string PcFile(const File& f) const {
    const std::string path = options_.folder + "/" + f.name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << f.bytes;
    return path;
  }
  void WriteImage(const std::string& bytes) const {
    std::ofstream(image(), std::ios::binary | std::ios::trunc) << bytes;
  }

  // Held by reference: the caller's options must outlive the sweep.
  const RepairSweepOptions& options_;
  std::FILE* out_;
  test::TestClock clock_{1};
  std::vector<File> files_, news_;
  std::string base_;
  int totalCuts_ = 0;
};

// The upload job keeps a reference to `sweep`, so the jobs must not outlive it. Row numbers passed
// to the session count from 0, while the job names count from 1.
std::vector<Job> Jobs(const Sweep& sweep) {
  const std::vector<File>& f = sweep.files();
  using player::PlayerSession;
  using player::Result;
  auto remove = [](std::int32_t row) {
    // The row is captured by value, because the returned function is called long after `remove`
    // has returned.
    return [row](PlayerSession& s, const std::vector<std::string>&) { return s.Delete({row}); };
  };
  auto order = [](std::vector<std::int32_t> rows) {
    return [rows](PlayerSession& s, const std::vector<std::string>&) { return s.Reorder(rows); };
  };
  std::vector<Job> jobs;
  jobs.push_back({"upload of 2 files",
                  [&sweep](PlayerSession& s, const std::vector<std::string>& paths) {
                    std::vector<player::UploadItem> items;
                    for (std::size_t i = 0; i < paths.size(); ++i) {
                      // Paths come in the order of `adds`, which is a copy of `news()`, so the
                      // same index gives each path its name on the player.
                      items.push_back({paths[i], sweep.news()[i].name});
                    }
                    return s.Upload(items, {});
                  },
                  {},
                  sweep.news()});
  jobs.push_back({"delete of row 1", remove(0), {f[0]}, {}});
  jobs.push_back({"delete of row 3", remove(2), {f[2]}, {}});
  jobs.push_back({"delete of row 5", remove(4), {f[4]}, {}});
  jobs.push_back({"order 2 1 (a swap)", order({1, 0}), {}, {}});
  jobs.push_back({"order 5 4 3 2 1 (the reverse)", order({4, 3, 2, 1, 0}), {}, {}});
  jobs.push_back({"order 5 (the last first)", order({4}), {}, {}});
  jobs.push_back(
      {"rename of row 2",
       [](PlayerSession& s, const std::vector<std::string>&) { return s.Rename(1, "renamed.bin"); },
       {},
       {}});
  jobs.push_back({"format",
                  [](PlayerSession& s, const std::vector<std::string>&) { return s.Format({}); },
                  f,
                  {}});
  return jobs;
}

}  // namespace

bool RunRepairSweep(const RepairSweepOptions& options, std::FILE* out) {
  Sweep sweep(options, out);
  if (!sweep.Prepare()) return false;
  bool sound = true;
  // `Run` stands first so that it is called even after an earlier job has failed; the other way
  // round, `&&` would skip the remaining jobs.
  for (const Job& job : Jobs(sweep)) sound = sweep.Run(job) && sound;
  // The number of jobs is written into the text and has to follow any change to the list in
  // `Jobs`.
  std::fprintf(out, "repair sweep: %d cuts over 9 jobs (%d point%s in each block write%s): %s\n",
               sweep.totalCuts(), options.pointsPerWrite, options.pointsPerWrite == 1 ? "" : "s",
               options.exactMultiples ? ", files of exact multiples of the block size" : "",
               sound ? "every state checked as the reading finds it, and repaired with every "
                       "whole file listed"
                     : "FAILED");
  return sound;
}

}  // namespace mpman::robustness
