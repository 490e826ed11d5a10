// Heap allocations and peak memory of an upload and a download through the entry point, for a
// 1 MB and a 30 MB file. The simulator's flash is allocated before counting starts; what is
// counted is everything the job allocates: the port the provider hands out, the PC file's
// stream, the core and the host services. The stack is measured by painting it.
// Figures: "mem.upload.1MB.allocations", ".heap_peak", ".stack", and the same for download
// and 30MB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/figures.h"
#include "bench/heap_counter.h"
#include "bench/job_rig.h"
#include "bench/stack_probe.h"

namespace mpman::bench {
namespace {

void Measure(const std::string& key, const std::function<int()>& job, bool* ok) {
  HeapUse heap;
  const std::size_t stack = StackBytesUsed([&] {
    StartHeapCount();
    const int result = job();
    heap = StopHeapCount();
    if (result != 1) *ok = false;
  });
  SetFigure(key + ".allocations", static_cast<double>(heap.allocations));
  SetFigure(key + ".heap_peak", static_cast<double>(heap.peakBytes));
  SetFigure(key + ".stack", static_cast<double>(stack));
}

void UploadAndDownload(benchmark::State& state) {
  const std::int64_t megabytes = state.range(0);
  const std::string size = std::to_string(megabytes) + "MB";
  // Folder names of one length for both sizes: the paths' lengths show in the stack's depth.
  char tag[32];
  std::snprintf(tag, sizeof tag, "memory%02lld", static_cast<long long>(megabytes));
  ScratchFolder folder(tag);
  const std::int64_t bytes = megabytes << 20;
  const std::string path = folder.PcFile("album.mp3", static_cast<std::size_t>(bytes));
  bool ok = !path.empty();
  for (auto _ : state) {
    JobRig rig("blocks=4096");
    Measure(
        "mem.upload." + size, [&] { return rig.Upload(path.c_str()); }, &ok);
    Measure(
        "mem.download." + size, [&] { return rig.Download(0); }, &ok);
    ok = ok && folder.DownloadedSize("album.mp3") == bytes;
  }
  if (!ok) state.SkipWithError("a job failed");
}

}  // namespace

BENCHMARK(UploadAndDownload)
    ->Name("memory/upload_and_download")
    ->Arg(1)
    ->Arg(30)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace mpman::bench
