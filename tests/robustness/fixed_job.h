// The fixed job of the sweep and the power cuts: a player holding two files
// gets three more (an upload), then loses its second row (a delete), so that the three rows
// after it move down. Prepare runs it without faults and keeps each state it passes through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/robustness/player_jobs.h"
#include "tests/robustness/stored_state.h"

namespace mpman::robustness {

inline constexpr int kDeletedRow = 1;  // the second of five rows: the three after it move down

struct Reference {
  StoredState state[3];  // before the job, after the upload, after the delete
  Contents contents[3];
  std::string image[3];  // copies of the image file in each state
  CallOutcome upload;    // the two steps without faults
  CallOutcome remove;
  std::vector<std::string> uploads;  // the three PC files
};

// Runs the job on jobs' player; false, with the reason on out, when it does not work
// without faults or a state it reaches does not download byte for byte.
bool PrepareFixedJob(PlayerJobs& jobs, int blocks, Reference* ref, std::FILE* out);

}  // namespace mpman::robustness
