// The jobs a user waits on, on players that already hold 0, 1, 16 and 63 files: the contents
// dialog, the upload of one 100 KB file, a rename, a new order of one row (rows 1 and 2 trade
// places), and the delete of the last and of the first row. Each job runs on a player freshly
// filled with one-block files, and its register accesses stand beside the count the protocol
// and the directory write's rules mandate (bench/mandated_accesses.h). The figures are
// "access.full.JOB.FILES.measured" and ".mandated".
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/job_rig.h"
#include "bench/mandated_accesses.h"
#include "device/memory_map.h"
#include "device/recovery_scan.h"
#include "player/player_session.h"

namespace mpman::bench {
namespace {

using mandated::Count;

constexpr Count kSongBytes = 100 * 1024;

struct FullPlayerJob {
  const char* key;
  int leastFiles;  // the job needs this many files on the player
  Count mandated;
  std::function<int(JobRig&)> run;
};

void FullPlayer(benchmark::State& state) {
  const auto files = static_cast<int>(state.range(0));
  const std::vector<std::int64_t> chains(static_cast<std::size_t>(files), 1);
  // JobRig::Seed names them "track00.mp3" onward: 11 bytes, ending in the info block's sector 1.
  const std::vector<mandated::StoredEntry> stored(static_cast<std::size_t>(files), {1, 11});
  ScratchFolder folder("full_player");
  const std::string song = folder.PcFile("song.mp3", kSongBytes);
  if (song.empty()) {
    state.SkipWithError("cannot write the PC file");
    return;
  }
  const std::vector<FullPlayerJob> jobs = {
      {"contents", 0, mandated::ContentsJob(stored), [](JobRig& rig) { return rig.Contents(); }},
      {"upload", 0, mandated::UploadJob(stored, kSongBytes),
       [&](JobRig& rig) { return rig.Upload(song.c_str()); }},
      {"rename", 1, mandated::RenameJob(stored),
       [&](JobRig& rig) {
         return rig.Change([&](MPManDevice& device) {
           DirEntry& entry = device.entries[files - 1];
           std::memset(entry.name, 0, sizeof entry.name);
           std::strcpy(entry.name, "renamed.mp3");
           return true;
         });
       }},
      {"order", 2, mandated::OrderJob(stored, 0, 1),
       [](JobRig& rig) {
         return rig.Change([](MPManDevice& device) {
           const std::uint32_t positions[] = {1, 0};
           return device.ReorderEntries(positions, 2) == 1;
         });
       }},
      {"delete_last", 1, mandated::DeleteJob(stored, files - 1),
       [&](JobRig& rig) { return rig.Delete(files - 1); }},
      {"delete_first", 1, mandated::DeleteJob(stored, 0),
       [](JobRig& rig) { return rig.Delete(0); }},
  };
  std::vector<Count> measured(jobs.size(), 0);
  for (auto _ : state) {
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      if (files < jobs[j].leastFiles) continue;
      JobRig rig("blocks=4096");
      if (!rig.Seed(chains)) {
        state.SkipWithError("the player could not be filled");
        return;
      }
      const std::uint64_t before = rig.player().accessCount();
      if (jobs[j].run(rig) != 1 || rig.player().violationCount() != 0) {
        state.SkipWithError((std::string(jobs[j].key) + " failed or broke the protocol").c_str());
        return;
      }
      measured[j] = static_cast<Count>(rig.player().accessCount() - before);
    }
  }
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (files < jobs[j].leastFiles) continue;
    const std::string name =
        std::string("access.full.") + jobs[j].key + "." + std::to_string(files);
    SetFigure(name + ".measured", static_cast<double>(measured[j]));
    SetFigure(name + ".mandated", static_cast<double>(jobs[j].mandated));
    state.counters[jobs[j].key] = static_cast<double>(measured[j]);
  }
  SetFigure("access.full.upload.data_blocks",
            static_cast<double>(mandated::UploadBlocks(kSongBytes, mandated::kStandardSectors)));
}

// The jobs that only read, on a full player: one file of every block an upload can take
// (4096 blocks less blocks 0 to 129: 3966 blocks, the last one holding 8191 bytes). The check
// reads each of its blocks' records, the map nothing beyond the directory; then the file is
// deleted and recover scans every block no file holds (4094) and finds it again. Each job
// opens the player as a session does: the probe and the directory read first. The figures
// are "access.full.check.measured" and ".mandated", and so on for "map" and "recover".
constexpr Count kFullBlocks = 4096 - 130;
constexpr Count kFullBytes = (kFullBlocks - 1) * 8192 + 8191;

void ReadOnlyJobs(benchmark::State& state) {
  ScratchFolder folder("read_only");
  const std::string fill = folder.PcFile("fill.mp3", static_cast<std::size_t>(kFullBytes));
  // Named "fill.mp3": 8 bytes, ending in the info block's sector 1.
  const std::vector<mandated::StoredEntry> full = {{kFullBlocks, 8}};
  const Count check = mandated::CheckJob(full, kFullBlocks);
  const Count map = mandated::ContentsJob(full);
  const Count recover = mandated::RecoverJob({}, 4094, {{kFullBlocks, 8}});
  Count measured[3] = {0, 0, 0};
  for (auto _ : state) {
    JobRig rig("blocks=4096");
    if (fill.empty() || rig.Upload(fill.c_str()) != 1) {
      state.SkipWithError("the player could not be filled");
      return;
    }
    sim::SimPlayer& player = rig.player();
    // The check's own directory read is the session's: it connects without one.
    const auto count = [&](bool read,
                           const std::function<bool(player::PlayerSession&)>& job) -> Count {
      player::PlayerSession session(player, rig.clock());
      const std::uint64_t before = player.accessCount();
      if (!(read ? session.Open() : session.Connect()) || !job(session)) return -1;
      return static_cast<Count>(player.accessCount() - before);
    };
    measured[0] = count(false, [](player::PlayerSession& s) {
      player::CheckReport report;
      return s.Check(&report, player::Job{}).done() && report.sound();
    });
    auto memoryMap = std::make_unique<MemoryMap>();
    measured[1] = count(true, [&](player::PlayerSession& s) { return s.Map(*memoryMap).done(); });
    {
      player::PlayerSession session(player, rig.clock());
      if (!session.Open() || !session.Delete({0})) {
        state.SkipWithError("the file could not be deleted");
        return;
      }
    }
    auto scan = std::make_unique<RecoveryScan>();
    measured[2] = count(true, [&](player::PlayerSession& s) {
      return s.Scan(ScanScope::kUnaccounted, *scan, player::Job{}).done() &&
             scan->chainCount == 1 && scan->chains[0].complete && scan->chains[0].named;
    });
    if (player.violationCount() != 0 || measured[0] < 0 || measured[1] < 0 || measured[2] < 0) {
      state.SkipWithError("a job failed or broke the protocol");
      return;
    }
  }
  const char* keys[] = {"check", "map", "recover"};
  const Count mandatedCounts[] = {check, map, recover};
  for (int j = 0; j < 3; ++j) {
    const std::string name = std::string("access.full.") + keys[j];
    SetFigure(name + ".measured", static_cast<double>(measured[j]));
    SetFigure(name + ".mandated", static_cast<double>(mandatedCounts[j]));
    state.counters[keys[j]] = static_cast<double>(measured[j]);
  }
}

}  // namespace

BENCHMARK(ReadOnlyJobs)
    ->Name("access/read_only_full_player")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(FullPlayer)
    ->Name("access/full_player")
    ->Arg(0)
    ->Arg(1)
    ->Arg(16)
    ->Arg(63)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace mpman::bench
