// Power cuts. The player's power is cut after N register accesses (powercut=N), for N spread
// evenly over the whole of three jobs on the fixed job's player (the upload of three files,
// the delete of row 2 of 5, and a format), and densely over the directory write (the entry
// blocks it sends, then block 0) and over each sector of block 0's write.
// Each cut's image is then given to the next run: what `ls` (the contents dialog's rows) and
// `get` of every row say, and what brings the player back when something is damaged (`rm`
// of the rows whose download is refused, or, when the directory cannot be read at all,
// `init`), after which every row left must download byte for byte and a new file must go on.
// The states found are printed, grouped, with what the next run says in each.
#pragma once

#include <cstdio>
#include <string>

namespace mpman::robustness {

struct PowerCutOptions {
  std::string folder;
  int points = 60;  // evenly spread cut points per job, besides those in the directory write
  bool verbose = false;
};

// True when every cut during the upload's file blocks left the old directory, no next run
// downloaded a wrong byte or left a file when it refused, and every state was recovered.
bool RunPowerCuts(const PowerCutOptions& options, std::FILE* out);

}  // namespace mpman::robustness
