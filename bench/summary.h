// The table that scripts/bench.sh prints: every figure beside its goal and whether it is met,
// as a Markdown table (it goes into README.md as it stands).
#pragma once

namespace mpman::bench {

// Measured outside this program (scripts/bench.sh): negative when not measured.
struct OutsideFigures {
  double instructionsPerAccess = -1;         // callgrind, the whole path with the null port
  double libraryInstructionsPerAccess = -1;  // the same less the null port's own
  double dllUploadAccesses = -1;             // the plug-in's upload job through its real-port path
  double dllUploadBytes = -1;  // the size of the file it uploaded (1 MB to be compared)
};

// Prints the table to stdout; returns false when a goal that does not depend on the
// machine's speed (an access count, an allocation count) is missed.
bool PrintSummary(const OutsideFigures& outside);

}  // namespace mpman::bench
