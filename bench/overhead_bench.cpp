// What the library itself costs per register access: verified block writes and reads on a
// port that does nothing (bench/null_port.h). The figure "overhead.ns_per_access" is the
// best of the runs; the instructions per access come from scripts/bench.sh, which runs
// mpman_overhead_probe under callgrind.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "base/clock.h"
#include "bench/figures.h"
#include "bench/null_port.h"
#include "device/mpman_device.h"
#include "link/link_operations.h"

namespace mpman::bench {
namespace {

// Zeros both ways: the null port reads back zeros, so every verification agrees at once.
std::uint8_t data[kMaxBlockBytes];
std::uint8_t spare[kMaxSpareBytes];

void NullPortBlocks(benchmark::State& state) {
  static MPManDevice device{};
  NullPort port(16);
  device.Attach(&port, &SystemClock());
  device.Reset();
  device.Setup(0x378);
  std::memset(data, 0, sizeof data);
  std::memset(spare, 0, sizeof spare);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!device.LinkResult(TxBlock(device.link, data, spare, 0, 200)) ||
        !device.LinkResult(RxBlock(device.link, data, nullptr, 0, 200))) {
      state.SkipWithError("a verified block failed on the null port");
      return;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double accesses = static_cast<double>(port.accesses());
  state.counters["accesses"] = accesses / static_cast<double>(state.iterations());
  state.counters["ns_per_access"] = seconds * 1e9 / accesses;
  if (state.iterations() >= 100) BestFigure("overhead.ns_per_access", seconds * 1e9 / accesses);
}

}  // namespace

BENCHMARK(NullPortBlocks)->Name("overhead/null_port/TxBlock+RxBlock")->Repetitions(5)->MinTime(0.2);

}  // namespace mpman::bench
