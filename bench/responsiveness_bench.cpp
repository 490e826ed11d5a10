// How long the user interface goes without a message pump while a job's progress window is
// open: during an upload (clean, and with one block at its worst: every handshake at its last
// poll and every read-back wrong, so 8 attempts and 8 pauses) and during a format. Spans are
// counted in register accesses and in milliseconds of the job's clock (the retry pauses).
// Figures: "pump.NAME.between", ".before", ".after" (accesses) and ".after_ms" and so on.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/figures.h"
#include "bench/job_rig.h"

namespace mpman::bench {
namespace {

void Record(const std::string& key, const PumpSpans& spans) {
  SetFigure(key + ".between", static_cast<double>(spans.betweenPumps.accesses));
  SetFigure(key + ".between_ms", static_cast<double>(spans.betweenPumps.ms));
  SetFigure(key + ".before", static_cast<double>(spans.beforeFirstPump.accesses));
  SetFigure(key + ".before_ms", static_cast<double>(spans.beforeFirstPump.ms));
  SetFigure(key + ".after", static_cast<double>(spans.afterLastPump.accesses));
  SetFigure(key + ".after_ms", static_cast<double>(spans.afterLastPump.ms));
  SetFigure(key + ".pumps", static_cast<double>(spans.pumps));
}

void Upload(benchmark::State& state, const char* name, const char* options, bool mustSucceed) {
  ScratchFolder folder(std::string("pump_") + name);
  const std::string file = folder.PcFile("album.mp3", 1 << 20);
  bool ok = !file.empty();
  for (auto _ : state) {
    JobRig rig(options);
    const int result = rig.Upload(file.c_str());
    ok = ok && (result == 1) == mustSucceed && rig.player().violationCount() == 0;
    Record(std::string("pump.") + name, rig.ui().spans());
  }
  if (!ok) state.SkipWithError("the upload did not end as it should");
}

void CleanUpload(benchmark::State& state) {
  Upload(state, "upload", "blocks=4096", true);
}
// busy=32767: every answer shows at the 32768th status read, the last one a handshake makes;
// wfault=1: every block write stores a wrong byte, so no read-back agrees.
void WorstBlock(benchmark::State& state) {
  Upload(state, "worst_block", "blocks=4096,busy=32767,wfault=1", false);
}

// A format that takes the player 3 seconds of the job's clock.
void Format(benchmark::State& state) {
  bool ok = true;
  for (auto _ : state) {
    JobRig rig("blocks=4096,format=3");
    rig.clock().SetReadsPerSecond(1000);
    ok = ok && rig.Initialize() == 1 && rig.player().violationCount() == 0;
    Record("pump.format", rig.ui().spans());
  }
  if (!ok) state.SkipWithError("the format failed");
}

}  // namespace

BENCHMARK(CleanUpload)
    ->Name("responsiveness/upload_1MB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WorstBlock)
    ->Name("responsiveness/upload_worst_block")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Format)->Name("responsiveness/format")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace mpman::bench
