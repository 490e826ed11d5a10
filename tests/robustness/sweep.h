// The exhaustive single-fault sweep. A fixed job (upload three files onto a player that holds
// two, then delete one of the old ones from the middle of the list) is run once without
// faults to count its commands; then, for every N from 1 to that count, the job runs again
// from the same start with command N left unanswered, once as a single transient failure
// (failcmd=N) and once for good (failfrom=N). After each run the image file must hold
// exactly the directory from before the step that failed ("old") or the one after it
// ("new"), and every file it lists must download byte for byte.
#pragma once

#include <cstdio>
#include <string>

namespace mpman::robustness {

struct SweepOptions {
  std::string folder;  // working folder, emptied first
  bool verbose = false;
  int stride = 1;  // try every stride-th N only (the sanitizer build's bounded run)
};

// Prints the table to out; returns true when no run ended in a state other than old or new
// outside block 0's own write, and no run reported success with any other state.
bool RunSweep(const SweepOptions& options, std::FILE* out);

}  // namespace mpman::robustness
