// Register accesses of each link operation, of directory reads and of whole jobs, counted at
// the simulated player (which answers every handshake at its first read), beside the count
// the protocol mandates (bench/mandated_accesses.h). The figures are "access.NAME.measured"
// and "access.NAME.mandated".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/job_rig.h"
#include "bench/link_rig.h"
#include "bench/mandated_accesses.h"
#include "link/link_operations.h"

namespace mpman::bench {
namespace {

using mandated::Count;

// Shared by all the link operations below; static storage starts them as zeros, and a sending run
// transmits whatever they hold at that moment.
std::uint8_t data[kMaxBlockBytes];
std::uint8_t spare[kMaxSpareBytes];

// Publishes one result twice: as a pair of named figures for the summary and as counters on the
// benchmark's own output line. A ratio of 1.0 means the link did exactly what the protocol asks;
// 110 accesses against a mandated 100 show as 1.1. The mandated count must not be 0, since it is
// the divisor.
void Record(benchmark::State& state, const std::string& name, double perRun, Count mandated) {
  SetFigure("access." + name + ".measured", perRun);
  SetFigure("access." + name + ".mandated", static_cast<double>(mandated));
  state.counters["accesses"] = perRun;
  state.counters["mandated"] = static_cast<double>(mandated);
  state.counters["ratio"] = perRun / static_cast<double>(mandated);
}

// A link operation, run as often as the benchmark likes; accesses per run.
void LinkOperation(benchmark::State& state, const std::string& name, const std::string& options,
                   Count mandated, const std::function<int(LinkRig&, int)>& run) {
  LinkRig rig(options);
  // Read after the rig is built, so its setup accesses stay out of the average.
  const std::uint64_t start = rig.player().accessCount();
  int i = 0;
  for (auto _ : state) {
    // The running index lets an operation move to another block or sector each time; a result of 0
    // counts as failure and ends the benchmark without recording a figure.
    if (!run(rig, i++)) {
      state.SkipWithError("the operation failed");
      return;
    }
  }
  // A count reached by breaking the protocol would be meaningless, so the first violation is
  // reported in place of a figure.
  if (rig.player().violationCount() != 0) {
    state.SkipWithError(rig.player().violations()[0].c_str());
    return;
  }
  // An average over the whole loop: 3 runs that cost 330 accesses together give 110. The iteration
  // count is read here because the loop has then finished.
  const double perRun = static_cast<double>(rig.player().accessCount() - start) /
                        static_cast<double>(state.iterations());
  Record(state, name, perRun, mandated);
}

void TxBlockStandard(benchmark::State& state) {
  LinkOperation(
      state, "TxBlock.standard", "blocks=4096", mandated::TxBlock(16), [](LinkRig& r, int i) {
        return r.device().LinkResult(TxBlock(r.device().link, data, spare, 0, r.DataBlock(i)));
      });
}
void TxBlockLarge(benchmark::State& state) {
  LinkOperation(
      state, "TxBlock.large", "blocks=4096,large=1", mandated::TxBlock(32), [](LinkRig& r, int i) {
        return r.device().LinkResult(TxBlock(r.device().link, data, spare, 1, r.DataBlock(i)));
      });
}
void RxBlockStandard(benchmark::State& state) {
  LinkOperation(
      state, "RxBlock.standard", "blocks=4096", mandated::RxBlock(16), [](LinkRig& r, int i) {
        return r.device().LinkResult(RxBlock(r.device().link, data, nullptr, 0, r.DataBlock(i)));
      });
}
void RxBlockLarge(benchmark::State& state) {
  LinkOperation(
      state, "RxBlock.large", "blocks=4096,large=1", mandated::RxBlock(32), [](LinkRig& r, int i) {
        return r.device().LinkResult(RxBlock(r.device().link, data, spare, 1, r.DataBlock(i)));
      });
}
void RxSector(benchmark::State& state) {
  LinkOperation(state, "RxSector", "blocks=4096", mandated::RxSector(), [](LinkRig& r, int i) {
    return r.device().LinkResult(RxSector(r.device().link, data, spare, r.DataBlock(i), i % 16));
  });
}
void FormatMedia(benchmark::State& state) {
  LinkOperation(state, "FormatMedia", "blocks=300", mandated::FormatMedia(),
                [](LinkRig& r, int) { return r.device().Format(nullptr); });
}

// The directory read of a player holding `entries` one-block files.
void DirectoryRead(benchmark::State& state) {
  // Comes from the Arg values at the registration below; 0 leaves both vectors empty and measures
  // an empty directory.
  const auto entries = static_cast<std::size_t>(state.range(0));
  // The same files described twice, for the rig and for the mandated count: one block each, with a
  // name of 11 characters. Changing the rig's names or lengths means changing both.
  const std::vector<Count> chains(entries, 1);
  // LinkRig names them "track00.mp3" onward.
  const std::vector<mandated::StoredEntry> stored(entries, {1, 11});
  LinkRig rig("blocks=4096");
  if (!rig.SeedDirectory(chains)) {
    state.SkipWithError("the directory could not be written");
    return;
  }
  // Seeding the directory has already cost accesses; starting here leaves them out.
  const std::uint64_t start = rig.player().accessCount();
  for (auto _ : state) {
    if (!rig.device().RxDirectory()) {
      state.SkipWithError("RxDirectory failed");
      return;
    }
  }
  const double perRun = static_cast<double>(rig.player().accessCount() - start) /
                        static_cast<double>(state.iterations());
  Record(state, "RxDirectory." + std::to_string(entries), perRun,
         mandated::RxDirectory(stored, 16));
}

// Whole jobs on one player: a 1 MB upload onto an empty player, its download, its delete,
// and a format (the initialize mode) of a player holding one file.
void Jobs(benchmark::State& state) {
  constexpr Count kBytes = 1 << 20;
  ScratchFolder folder("jobs");
  const std::string path = folder.PcFile("album.mp3", kBytes);
  if (path.empty()) {
    state.SkipWithError("cannot write the PC file");
    return;
  }
  // The entry the uploaded file should leave behind: its block count and the 9 characters of
  // "album.mp3". The mandated counts of the later jobs are built on it.
  const Count uploaded = mandated::UploadBlocks(kBytes, 16);
  const mandated::StoredEntry album{uploaded, 9};
  Count upload = 0, download = 0, erase = 0, format = 0;
  bool ok = true;
  for (auto _ : state) {
    // A new player per iteration, as the upload must meet an empty one. The order of the jobs
    // matters from here on: the download and the delete need the uploaded file in row 0.
    JobRig rig("blocks=4096");
    auto count = [&](const std::function<int()>& job) {
      const std::uint64_t before = rig.player().accessCount();
      // Once a job has failed, the short circuit skips the remaining ones; their counts become 0,
      // but they are never published because ok stays false.
      ok = ok && job() == 1;
      return static_cast<Count>(rig.player().accessCount() - before);
    };
    upload = count([&] { return rig.Upload(path.c_str()); });
    download = count([&] { return rig.Download(0); });
    // The job's own result is not enough: the file on the PC must also have the full 1048576
    // bytes.
    ok = ok && folder.DownloadedSize("album.mp3") == kBytes;
    erase = count([&] { return rig.Delete(0); });
    // Not counted: it puts the file back after the delete, so that the format meets the one stored
    // file its mandated count assumes.
    ok = ok && rig.Upload(path.c_str()) == 1;
    format = count([&] { return rig.Initialize(); });
    ok = ok && rig.player().violationCount() == 0;
  }
  if (!ok) {
    state.SkipWithError("a job failed or broke the protocol");
    return;
  }
  // The upload alone goes through Record, which also sets the counters of the output line; a
  // second call would overwrite them, so the other jobs set their figures directly.
  Record(state, "upload.1MB", static_cast<double>(upload), mandated::UploadJob({}, kBytes));
  SetFigure("access.download.1MB.measured", static_cast<double>(download));
  SetFigure("access.download.1MB.mandated",
            static_cast<double>(mandated::DownloadJob({album}, kBytes)));
  SetFigure("access.delete.measured", static_cast<double>(erase));
  SetFigure("access.delete.mandated", static_cast<double>(mandated::DeleteJob({album}, 0)));
  SetFigure("access.initialize.measured", static_cast<double>(format));
  SetFigure("access.initialize.mandated", static_cast<double>(mandated::InitializeJob({album})));
  SetFigure("access.upload.1MB.blocks", static_cast<double>(uploaded));
}

}  // namespace

BENCHMARK(TxBlockStandard)->Name("access/TxBlock/standard");
BENCHMARK(TxBlockLarge)->Name("access/TxBlock/large");
BENCHMARK(RxBlockStandard)->Name("access/RxBlock/standard");
BENCHMARK(RxBlockLarge)->Name("access/RxBlock/large");
BENCHMARK(RxSector)->Name("access/RxSector");
BENCHMARK(FormatMedia)->Name("access/FormatMedia");
BENCHMARK(DirectoryRead)->Name("access/RxDirectory")->Arg(0)->Arg(1)->Arg(64);
// One iteration is enough: each builds its own player and overwrites the counts of the one before.
BENCHMARK(Jobs)->Name("access/jobs")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace mpman::bench
