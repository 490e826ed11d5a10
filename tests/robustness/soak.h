// The seeded fault soak. Each run, from its own seed, makes a player (a random size, maybe
// with bad blocks), puts two files on it without faults, and then runs four steps, each
// under faults drawn from the seed: upload three files, list, download every row, delete
// one row. The faults: read bit flips, block writes that store a wrong byte, handshakes that
// stop coming, one command left unanswered, and power cuts, alone or mixed.
//
// Each step also runs without faults on a copy of the image first; that gives the state a
// success must leave and the command and access counts the faults are spread over. The
// invariant, checked from the image file after every step: the step succeeded and the
// stored directory is exactly the fault-free one, every file downloading byte for byte; or
// it failed with one of the system's messages and the stored directory is exactly what it
// was before (a failure inside block 0's own write may also leave the new one).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mpman::robustness {

struct SoakOptions {
  std::string folder;
  std::uint64_t firstSeed = 1;
  std::uint64_t runs = 300;
  bool verbose = false;
};

// Prints the counts to out; true when no step broke the invariant.
bool RunSoak(const SoakOptions& options, std::FILE* out);

}  // namespace mpman::robustness
