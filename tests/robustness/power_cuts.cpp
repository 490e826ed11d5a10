#include "tests/robustness/power_cuts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "player/directory_repair_job.h"
#include "player/player_session.h"
#include "sim/sim_player.h"
#include "tests/robustness/fixed_job.h"
#include "tests/robustness/job_files.h"
#include "tests/robustness/player_jobs.h"
#include "tests/robustness/stored_state.h"

namespace mpman::robustness {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kWriteBlock = 0x4A;
constexpr int kFirstDataBlock = 130;

enum class Job { kUpload, kDelete, kFormat };

const char* Name(Job job) {
  switch (job) {
    case Job::kUpload:
      return "upload of 3 files onto 2";
    case Job::kDelete:
      return "delete of row 2 of 5";
    case Job::kFormat:
      return "format (init) of a player holding 5";
  }
  return "?";
}

// What one state looked like to the next run, and how it came back.
struct StateSeen {
  int cuts = 0;
  int inDirectoryWrite = 0;  // of them inside the directory write
  int firstCut = 0;
  std::string ls;        // the rows, or the message
  std::string get;       // right / refused counts, with the first refusal
  std::string recovery;  // what was done, and that it worked
};

// The access range of block 0's verified write: from its write command to the first command
// after its read-backs.
bool MapWriteRange(const CallOutcome& clean, std::uint64_t* from, std::uint64_t* to) {
  for (std::size_t i = 0; i < clean.sent.size(); ++i) {
    if (clean.sent[i].op != kWriteBlock || clean.sent[i].block != 0) continue;
    *from = i > 0 ? clean.sent[i - 1].access : 0;
    std::size_t j = i + 1;
    while (j < clean.sent.size() && clean.sent[j].block == 0) ++j;
    *to = j < clean.sent.size() ? clean.sent[j].access : clean.accesses;
    return true;
  }
  return false;
}

// The access range of the directory write: from the first write command to a directory block
// (an entry's header or info block, or block 0) to the end of block 0's write, mapTo.
bool DirectoryWriteRange(const CallOutcome& clean, std::uint64_t mapTo, std::uint64_t* from,
                         std::uint64_t* to) {
  for (std::size_t i = 0; i < clean.sent.size(); ++i) {
    if (clean.sent[i].op != kWriteBlock || clean.sent[i].block >= kFirstDataBlock) continue;
    *from = i > 0 ? clean.sent[i - 1].access : 0;
    *to = mapTo;
    return true;
  }
  return false;
}

// The access range of the upload's file blocks: from the first data block's write to the
// first directory block's.
bool FileBlockRange(const CallOutcome& clean, std::uint64_t* from, std::uint64_t* to) {
  bool found = false;
  for (std::size_t i = 0; i < clean.sent.size(); ++i) {
    const WireCommand& c = clean.sent[i];
    if (c.op != kWriteBlock) continue;
    if (c.block >= kFirstDataBlock && !found) {
      *from = i > 0 ? clean.sent[i - 1].access : 0;
      found = true;
    }
    if (c.block < kFirstDataBlock && found) {
      *to = i > 0 ? clean.sent[i - 1].access : 0;
      return true;
    }
  }
  return false;
}

class CutRunner {
 public:
  CutRunner(PlayerJobs& jobs, const Reference& ref, const PowerCutOptions& options, std::FILE* out)
      : jobs_(jobs), ref_(ref), options_(options), out_(out) {}

  bool Run(Job job) {
    const int start = job == Job::kUpload ? 0 : 1;
    const CallOutcome clean = Reset(start) ? Do(job, "") : CallOutcome{};
    const StoredState after = ReadStored(jobs_.image());
    if (clean.Failed()) {
      std::fprintf(out_, "power cuts: the %s fails without a cut\n", Name(job));
      return false;
    }
    std::vector<std::uint64_t> cuts;
    for (int k = 0; k < options_.points; ++k) {
      cuts.push_back(clean.accesses * static_cast<std::uint64_t>(k) /
                     static_cast<std::uint64_t>(options_.points));
    }
    std::uint64_t mapFrom = 0, mapTo = 0, filesFrom = 0, filesTo = 0, writeFrom = 0, writeTo = 0;
    if (MapWriteRange(clean, &mapFrom, &mapTo)) {
      for (int k = 0; k < 32; ++k) cuts.push_back(mapFrom + (mapTo - mapFrom) * k / 32);
    }
    // The whole directory write as densely: it holds every state a cut can leave but the old.
    if (DirectoryWriteRange(clean, mapTo, &writeFrom, &writeTo) && writeFrom < mapFrom) {
      for (int k = 0; k < 32; ++k) cuts.push_back(writeFrom + (writeTo - writeFrom) * k / 32);
    }
    const bool hasFiles = job == Job::kUpload && FileBlockRange(clean, &filesFrom, &filesTo);
    std::sort(cuts.begin(), cuts.end());

    Contents keep;
    if (job != Job::kFormat) {
      for (const auto& [name, bytes] : ref_.contents[start]) {
        if (ref_.contents[start + 1].count(name) != 0) keep[name] = bytes;
      }
    }
    std::map<std::string, StateSeen> states;
    bool sound = true;
    int duringFiles = 0, duringFilesOld = 0;
    for (std::uint64_t cut : cuts) {
      if (!Reset(start)) return false;
      const CallOutcome got = Do(job, ",powercut=" + std::to_string(cut));
      const StoredState now = ReadStored(jobs_.image());
      std::string state;
      if (now == ref_.state[start]) {
        state = "old directory";
      } else if (now == after) {
        state = "new directory";
      } else {
        state = Damage(now);
      }
      if (hasFiles && cut >= filesFrom && cut < filesTo) {
        ++duringFiles;
        if (state == "old directory") ++duringFilesOld;
      }
      if (!got.Failed() && state != "new directory") {
        std::fprintf(out_, "  cut %llu: the %s reported success but left: %s\n",
                     static_cast<unsigned long long>(cut), Name(job), state.c_str());
        sound = false;
      }
      StateSeen& seen = states[state];
      if (cut >= writeFrom && cut < writeTo) ++seen.inDirectoryWrite;
      if (seen.cuts++ == 0) {
        seen.firstCut = static_cast<int>(cut);
        sound = NextRun(now, keep, &seen) && sound;
      }
    }
    std::fprintf(out_, "power cuts: %s, %llu accesses, cut at %zu points", Name(job),
                 static_cast<unsigned long long>(clean.accesses), cuts.size());
    if (writeTo > writeFrom) {
      std::fprintf(out_, "; the directory write: accesses %llu-%llu",
                   static_cast<unsigned long long>(writeFrom),
                   static_cast<unsigned long long>(writeTo));
    }
    if (mapTo > mapFrom) {
      std::fprintf(out_, " (32 points in block 0's write, accesses %llu-%llu%s)",
                   static_cast<unsigned long long>(mapFrom), static_cast<unsigned long long>(mapTo),
                   writeFrom < mapFrom ? ", 32 more across the whole directory write" : "");
    }
    std::fprintf(out_, "\n");
    for (const auto& [state, seen] : states) {
      std::fprintf(out_, "  %-58s %3d cuts, %3d in the directory write (first at %d)\n",
                   state.c_str(), seen.cuts, seen.inDirectoryWrite, seen.firstCut);
      std::fprintf(out_, "      ls: %s\n      get: %s\n      then: %s\n", seen.ls.c_str(),
                   seen.get.c_str(), seen.recovery.c_str());
    }
    if (hasFiles) {
      std::fprintf(out_,
                   "  cuts during the file blocks: %d, of them leaving the old directory: %d\n",
                   duringFiles, duringFilesOld);
      sound = sound && duringFiles == duringFilesOld;
    }
    return sound;
  }

 private:
  bool Reset(int state) {
    std::error_code error;
    fs::copy_file(ref_.image[state], jobs_.image(), fs::copy_options::overwrite_existing, error);
    return !error;
  }

  CallOutcome Do(Job job, const std::string& faults) {
    switch (job) {
      case Job::kUpload:
        return jobs_.Upload(ref_.uploads, faults);
      case Job::kDelete:
        return jobs_.Delete({kDeletedRow}, faults);
      case Job::kFormat:
        return jobs_.Initialize(faults);
    }
    return {};
  }

  // A damaged state in a few words: what the reader makes of it.
  std::string Damage(const StoredState& now) {
    if (!now.readable) return "damaged: unreadable (" + now.error + ")";
    Contents all = ref_.contents[1];
    const DownloadCheck check = CheckDownloads(jobs_, now, all, jobs_.folder() + "/check");
    return "damaged: " + std::to_string(now.entries.size()) + " rows, " +
           std::to_string(check.refused.size()) + " refused";
  }

  // The next run on a state: ls, get of every row, then the repair, then a new upload.
  // keep: the files that must survive whatever the cut (those of both the old and the new
  // directory).
  bool NextRun(const StoredState& now, const Contents& keep, StateSeen* seen) {
    const Contents all = ref_.contents[1];
    const CallOutcome ls = jobs_.List();
    seen->ls = ls.Failed()
                   ? "\"" + OneLine(ls.errors.empty() ? "(no message)" : ls.errors[0]) + "\""
                   : std::to_string(now.entries.size()) + " rows";
    bool sound = ls.strays.empty();
    std::vector<int> refusedRows;
    std::vector<std::string> refusedTexts;
    if (now.readable) {
      const DownloadCheck check = CheckDownloads(jobs_, now, all, jobs_.folder() + "/check");
      seen->get = std::to_string(check.right) + " right, " + std::to_string(check.refused.size()) +
                  " refused" + (check.refused.empty() ? "" : " (\"" + check.refused[0] + "\")");
      for (const std::string& w : check.wrong) {
        seen->get += "; WRONG: " + w;
        sound = false;
      }
      for (const std::string& r : check.refused) {
        refusedRows.push_back(std::stoi(r.substr(4)) - 1);  // "row N ..."
        refusedTexts.push_back(r);
      }
    } else {
      seen->get = "nothing to get";
    }

    // The repair: rm of a refused row, one at a time and looking again after each, so that
    // of two rows sharing blocks only the stale one goes; init when nothing can be read.
    std::string what = "nothing needed";
    if (!now.readable || ls.Failed()) {
      const CallOutcome init = jobs_.Initialize();
      what = init.Failed() ? "init FAILED" : "init";
      sound = sound && !init.Failed();
    }
    for (int round = 0; round < 64 && now.readable && !refusedRows.empty(); ++round) {
      int row = refusedRows.back();  // the last, unless one is refused for its own fault
      for (std::size_t i = 0; i < refusedRows.size(); ++i) {
        if (refusedTexts[i].find("shares block") == std::string::npos) {
          row = refusedRows[i];
          break;
        }
      }
      what = (what == "nothing needed" ? "rm" : what) + " " + std::to_string(row + 1);
      const CallOutcome rm = jobs_.Delete({row});
      if (rm.Failed()) {
        what += " FAILED (" + OneLine(rm.errors.empty() ? "" : rm.errors[0]) + ")";
        sound = false;
        break;
      }
      const StoredState left = ReadStored(jobs_.image());
      const DownloadCheck again = CheckDownloads(jobs_, left, all, jobs_.folder() + "/check");
      refusedRows.clear();
      refusedTexts.clear();
      for (const std::string& r : again.refused) {
        refusedRows.push_back(std::stoi(r.substr(4)) - 1);
        refusedTexts.push_back(r);
      }
    }
    // Afterwards every row downloads right, and a new file goes on and comes back.
    const std::string bytes = FileBytes(12345, 99);
    const std::string path = jobs_.PcFile("after-repair.txt", bytes);
    CallOutcome up = jobs_.Upload({path});
    // The upload refuses blocks marked used that no row lists (a delete cut in block 0's
    // write leaves the deleted file's whole): mpman check --repair lists that file again,
    // byte for byte, and it is deleted again; then the upload goes on.
    if (up.Failed() && !up.errors.empty() && up.errors[0].rfind("upload refused", 0) == 0) {
      what = (what == "nothing needed" ? std::string() : what + ", ") +
             "check --repair, rm of the file it listed again";
      if (!RepairAndDeleteAgain(all, keep)) {
        what += " FAILED";
        sound = false;
      }
      up = jobs_.Upload({path});
    }
    Contents expected = all;
    expected["after-repair.txt"] = bytes;
    const StoredState repaired = ReadStored(jobs_.image());
    const DownloadCheck check =
        CheckDownloads(jobs_, repaired, expected, jobs_.folder() + "/check");
    bool kept = true;
    for (const auto& entry : keep) {
      bool listed = false;
      for (const StoredEntry& e : repaired.entries) listed = listed || e.name == entry.first;
      kept = kept && listed;
    }
    const bool back = !up.Failed() && repaired.readable && check.AllRight() && kept;
    seen->recovery =
        what +
        (back   ? ", then every row downloads right and a new file goes on ("
         : kept ? ", BUT the player is not sound ("
                : ", BUT a file that was to stay is gone (") +
        (back ? std::to_string(repaired.entries.size()) + " rows" : repaired.Describe()) + ")";
    if (!back) seen->recovery += "; the cut left " + now.Describe();
    return sound && back;
  }

  // check --repair on the player, then the rows it listed again deleted: each must be a whole
  // file the job was removing (one of the old directory the new one no longer lists), byte
  // for byte. False when the repair fails or lists anything else.
  bool RepairAndDeleteAgain(const Contents& all, const Contents& keep) {
    sim::SimOptions options;
    options.image = jobs_.image();
    std::string error;
    auto port = sim::SimPlayer::Create(options, &error);
    if (port == nullptr) return false;
    player::PlayerSession session(*port, SystemClock());
    player::RepairJob repair;
    player::CheckReport read;
    if (!session.Open().ok() || !session.PlanRepair(&repair, {}).ok() ||
        !session.Check(&read).ok() || !session.Repair(repair, false).ok()) {
      return false;
    }
    std::vector<std::int32_t> again;
    const std::string copy = jobs_.folder() + "/listed-again";
    for (const player::Entry& entry : session.Directory().entries) {
      if (all.count(entry.name) != 0) continue;
      if (!session.Download(entry.position, copy, {}).ok()) return false;
      std::ifstream in(copy, std::ios::binary);
      const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      bool removed = false;
      for (const auto& [name, bytes] : all) {
        removed = removed || (got == bytes && keep.count(name) == 0);
      }
      if (!removed) return false;
      again.push_back(entry.position);
    }
    return again.empty() || session.Delete(again).ok();
  }

  PlayerJobs& jobs_;
  const Reference& ref_;
  const PowerCutOptions& options_;
  std::FILE* out_;
};

}  // namespace

bool RunPowerCuts(const PowerCutOptions& options, std::FILE* out) {
  std::error_code ignored;
  fs::remove_all(options.folder, ignored);
  PlayerJobs jobs(options.folder);
  Reference ref;
  if (!PrepareFixedJob(jobs, 1024, &ref, out)) return false;
  CutRunner runner(jobs, ref, options, out);
  bool sound = true;
  for (Job job : {Job::kUpload, Job::kDelete, Job::kFormat}) sound = runner.Run(job) && sound;
  return sound;
}

}  // namespace mpman::robustness
