// mpman_bench: runs the benchmarks, then prints the summary table.
//
//   mpman_bench [--instructions-per-access=X] [--library-instructions-per-access=Y]
//               [--dll-upload-accesses=N --dll-upload-bytes=B] [Google Benchmark flags]
//
// The first flags carry figures measured outside (scripts/bench.sh); the exit status is 1
// when an access count or an allocation count misses its goal.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/summary.h"

namespace {

// Takes "--name=value" out of argv when it is there.
bool TakeFlag(int* argc, char** argv, const char* name, double* value) {
  const std::size_t length = std::strlen(name);
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
      *value = std::strtod(argv[i] + length + 1, nullptr);
      for (int j = i; j + 1 < *argc; ++j) argv[j] = argv[j + 1];
      --*argc;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  mpman::bench::OutsideFigures outside;
  TakeFlag(&argc, argv, "--instructions-per-access", &outside.instructionsPerAccess);
  TakeFlag(&argc, argv, "--library-instructions-per-access", &outside.libraryInstructionsPerAccess);
  TakeFlag(&argc, argv, "--dll-upload-accesses", &outside.dllUploadAccesses);
  TakeFlag(&argc, argv, "--dll-upload-bytes", &outside.dllUploadBytes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return mpman::bench::PrintSummary(outside) ? 0 : 1;
}
