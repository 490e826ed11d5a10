// How fast the simulated player runs: register accesses per second in the block write and
// block read paths, driven by a bare register-level host (the simulator's own speed) and by
// the link (what the tests and mpman get: the simulator plus the library), and the wall time
// of filling a 32 MB player with one file through the entry point and reading it back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/figures.h"
#include "bench/job_rig.h"
#include "bench/link_rig.h"
#include "link/link_operations.h"
#include "tests/sim/raw_host.h"

namespace mpman::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::uint8_t data[kMaxBlockBytes];
std::uint8_t spare[kMaxSpareBytes];

void BlockPath(benchmark::State& state, bool write) {
  LinkRig rig("blocks=4096");
  MPManDevice& device = rig.device();
  const std::uint64_t start = rig.player().accessCount();
  const auto begin = Clock::now();
  int i = 0;
  for (auto _ : state) {
    const unsigned block = rig.DataBlock(i++);
    const int ok = write ? device.LinkResult(TxBlockRaw(device.link, data, spare, 0, block))
                         : device.LinkResult(RxBlockRaw(device.link, data, spare, 0, block));
    if (!ok) {
      state.SkipWithError("a block command failed");
      return;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const double accesses = static_cast<double>(rig.player().accessCount() - start);
  state.counters["accesses_per_s"] = benchmark::Counter(accesses, benchmark::Counter::kIsRate);
  if (state.iterations() >= 100) {
    // Kept as seconds per access so that the best run is the smallest.
    BestFigure(write ? "sim.write.s_per_access" : "sim.read.s_per_access", seconds / accesses);
  }
}

// The same commands from the bare host of the simulator's tests.
void BarePath(benchmark::State& state, bool write) {
  LinkRig rig("blocks=4096");
  test::RawHost host(rig.player());
  static std::uint8_t bytes[16 * 528];
  const std::uint64_t start = rig.player().accessCount();
  const auto begin = Clock::now();
  int i = 0;
  for (auto _ : state) {
    const unsigned block = rig.DataBlock(i++);
    if (!(write ? host.WriteBlock(block, bytes, 16) : host.ReadBlock(block, bytes, 16))) {
      state.SkipWithError("a block command failed");
      return;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const double accesses = static_cast<double>(rig.player().accessCount() - start);
  state.counters["accesses_per_s"] = benchmark::Counter(accesses, benchmark::Counter::kIsRate);
  if (rig.player().violationCount() != 0) {
    state.SkipWithError(rig.player().violations()[0].c_str());
    return;
  }
  if (state.iterations() >= 100) {
    BestFigure(write ? "sim.bare_write.s_per_access" : "sim.bare_read.s_per_access",
               seconds / accesses);
  }
}

void BareWrite(benchmark::State& state) {
  BarePath(state, true);
}
void BareRead(benchmark::State& state) {
  BarePath(state, false);
}

void BlockWrite(benchmark::State& state) {
  BlockPath(state, true);
}
void BlockRead(benchmark::State& state) {
  BlockPath(state, false);
}

// The largest file the player takes: every block FindFreeBlock can hand out (4096 blocks less
// blocks 0 to 129), the last block carrying 8191 bytes.
constexpr std::int64_t kFillBlocks = 4096 - 130;
constexpr std::int64_t kFillBytes = (kFillBlocks - 1) * 8192 + 8191;

void FillAndReadBack(benchmark::State& state) {
  ScratchFolder folder("fill");
  const std::string path = folder.PcFile("full.mp3", kFillBytes);
  bool ok = !path.empty();
  for (auto _ : state) {
    JobRig rig("blocks=4096");  // made before the clock starts: the flash is the player's
    const auto begin = Clock::now();
    ok = ok && rig.Upload(path.c_str()) == 1 && rig.Download(0) == 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(seconds);
    ok =
        ok && folder.DownloadedSize("full.mp3") == kFillBytes && rig.player().violationCount() == 0;
    if (ok) BestFigure("sim.fill.seconds", seconds);
    state.counters["accesses"] = static_cast<double>(rig.player().accessCount());
  }
  if (!ok) state.SkipWithError("the fill or the read-back failed");
  SetFigure("sim.fill.bytes", static_cast<double>(kFillBytes));
}

}  // namespace

BENCHMARK(BareWrite)->Name("simulator/bare_host/write_block")->Repetitions(5)->MinTime(0.2);
BENCHMARK(BareRead)->Name("simulator/bare_host/read_block")->Repetitions(5)->MinTime(0.2);
BENCHMARK(BlockWrite)->Name("simulator/TxBlockRaw")->Repetitions(5)->MinTime(0.2);
BENCHMARK(BlockRead)->Name("simulator/RxBlockRaw")->Repetitions(5)->MinTime(0.2);
BENCHMARK(FillAndReadBack)
    ->Name("simulator/fill_32MB_and_read_back")
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace mpman::bench
