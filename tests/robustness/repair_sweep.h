// Power cuts across every job that writes the directory, each state then checked and repaired
// as a user would: mpman check, then mpman check --repair, with no recover and no rm by hand.
//
// The jobs run on the player session (what mpman and the page call) over the simulator, from
// one player holding five files: an upload of two more, the delete of the first, a middle and
// the last row, three orders (a swap, the reverse, the last row first), a rename and a format.
// Each runs once whole to find where its block writes lie on the wire, then again from the
// same image with the power cut at points spread over every block it writes (the directory's
// header and info blocks, block 0, an upload's data blocks) and inside the format command.
// After each cut:
//   - the image is read apart from the library (block 0, every row's header and info block,
//     every listed block's own record), and the check (with the blocks' records) must call
//     the directory sound exactly when that reading finds nothing wrong;
//   - when it is not sound, the repair is planned and written; the directory must then be
//     sound to the check and to the reading, and every file that was whole before the job
//     (but the one a delete removed once block 0 was written) and every file the job wrote
//     must be listed and download byte for byte; no row may download other bytes.
// Prints one table of states per job.
#pragma once

#include <cstdio>
#include <string>

namespace mpman::robustness {

struct RepairSweepOptions {
  std::string folder;  // working folder, emptied first
  // Cut points in each block write (and in the format command); fine: at least 14 a job.
  int pointsPerWrite = 1;
  // Exact multiples of the block size among the files (their last block holds no byte).
  bool exactMultiples = false;
  bool verbose = false;
};

// True when every cut kept its invariants.
bool RunRepairSweep(const RepairSweepOptions& options, std::FILE* out);

}  // namespace mpman::robustness
